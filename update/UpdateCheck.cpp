/*
 * Asks the site for its version document on a background request and reports an offer only when it
 * is newer. check builds the address and starts the request, whose thread runs fetchOffer: it
 * reads a bounded reply, has readOffer turn it into an Info, compares versions with isNewer and
 * publishes. Any earlier return in fetchOffer means the caller hears nothing. parseOffer gives the
 * same reading without the network or the comparison.
 */
#include "update/UpdateCheck.h"

#include "common/DocumentGuard.h"
#include "common/UnityId.h"
#include "update/ReleaseDate.h"

#include <array>
#include <climits>
#include <optional>

namespace UpdateCheck
{
namespace TOV_UNITY_ID
{
namespace
{
    // A document of exactly this size still passes; one byte more drops it whole, since cut JSON
    // would be useless.
    constexpr int maxOfferBytes = 65536;
    constexpr int readBlockBytes = 4096;

    // Pieces that are not there stay 0: for "0.7.0" the third piece ends at 5, start becomes 6,
    // past the length, and the loop stops with {0, 7, 0, 0}. Letters vanish without splitting a
    // piece, so "2b3" reads as 23.
    std::array<int, 4> versionNumbers (const juce::String& version)
    {
        std::array<int, 4> numbers{};
        const auto text = version.trim();

        int start = 0;
        for (auto& number : numbers)
        {
            if (start > text.length())
                break;

            auto end = text.indexOfChar (start, '.');
            if (end < 0)
                end = text.length();

            // Digits only, saturating instead of overflowing on an absurdly long piece.
            const auto digits = text.substring (start, end).retainCharacters ("0123456789");
            // value never exceeds INT_MAX between steps, so the multiplication fits in long long
            // and the cast below loses nothing.
            long long value = 0;
            for (auto c : digits)
                value = std::min<long long> (INT_MAX, value * 10 + (c - '0'));
            number = static_cast<int> (value);

            start = end + 1;
        }
        return numbers;
    }

    // Takes a date text or whole seconds: "2020-01-01" gives 1577836800. Negative numbers become
    // 0, as does every other type, a fractional number included.
    juce::int64 releasedSeconds (const juce::var& released)
    {
        if (released.isString())
            return ZB::ReleaseDate::epoch (released.toString().trim().toRawUTF8());

        if (released.isInt() || released.isInt64())
            return std::max<juce::int64> (0, static_cast<juce::int64> (released));

        return 0;
    }

    std::optional<Info> readOffer (const juce::MemoryBlock& bytes)
    {
        // The length is passed along because the received bytes carry no terminating zero.
        const auto text = bytes.isEmpty() ? juce::String()
                                          : juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()),
                                                                    static_cast<int> (bytes.getSize()));
        const auto root = ZB::DocumentGuard::parseJson (text);
        if (!root.isObject())
            return std::nullopt;

        // Only this platform's entry: a package for another system is no offer here.
        const auto entry = root.getProperty ("linux", {});
        if (!entry.isObject())
            return std::nullopt;

        // Missing properties become empty strings, so an Info can leave here without a version;
        // fetchOffer refuses such an offer.
        Info info;
        info.version = entry.getProperty ("version", {}).toString();
        info.download = entry.getProperty ("download", {}).toString();
        info.notes = entry.getProperty ("notes", {}).toString();
        info.page = entry.getProperty ("page", {}).toString();
        info.sha256 = entry.getProperty ("sha256", {}).toString().trim();
        info.released = releasedSeconds (entry.getProperty ("released", {}));
        info.signature = entry.getProperty ("signature", {}).toString().trim();
        return info;
    }

    void fetchOffer (ZB::BackgroundRequest<Info>& request, const juce::String& address, const juce::String& runningVersion)
    {
        if (address.isEmpty())
            return;

        const auto stream = request.open (juce::URL (address), {});
        if (stream == nullptr || stream->getStatusCode() != 200)
            return;

        juce::MemoryBlock bytes;
        char block[readBlockBytes];
        while (!request.isCancelled() && !stream->isExhausted())
        {
            const auto n = stream->read (block, readBlockBytes);
            if (n <= 0)
                break;
            // Tested before appending, so the buffer never grows past the limit whatever length
            // the server announces.
            if (bytes.getSize() + static_cast<size_t> (n) > static_cast<size_t> (maxOfferBytes))
                return;
            bytes.append (block, static_cast<size_t> (n));
        }

        // The loop also ends on cancellation or a read that returns nothing, so reaching this
        // point does not prove the document is complete.
        if (request.isCancelled() || stream->isError())
            return;

        const auto offer = readOffer (bytes);
        if (!offer.has_value() || offer->version.isEmpty() || !isNewer (offer->version, runningVersion))
            return;

        request.publish (*offer);
    }
} // namespace
} // namespace TOV_UNITY_ID

std::unique_ptr<ZB::BackgroundRequest<Info>> check (const juce::String& base,
                                                    const juce::String& runningVersion,
                                                    std::function<void (Info)> resultFn)
{
    using namespace TOV_UNITY_ID;
    auto site = base.trim();
    while (site.endsWithChar ('/'))
        site = site.dropLastCharacters (1);

    // No site, or one that may not be contacted: the request ends at once, unheard.
    const auto address = ZB::ProductSite::isAllowedAddress (site) ? site + "/version.json" : juce::String();

    // The work function copies both strings because it runs on the request's own thread, possibly
    // after check has returned and its reference parameters are gone.
    auto request = std::make_unique<ZB::BackgroundRequest<Info>> (
        [address, runningVersion] (ZB::BackgroundRequest<Info>& r)
        { fetchOffer (r, address, runningVersion); },
        std::move (resultFn));
    request->startThread (juce::Thread::Priority::normal);
    return request;
}

bool isNewer (const juce::String& offered, const juce::String& running)
{
    using namespace TOV_UNITY_ID;
    const auto a = versionNumbers (offered);
    const auto b = versionNumbers (running);
    // Numbers are compared, not text: "0.10.0" beats "0.9.5" because 10 > 9 at the second
    // position. "1.2" and "1.2.0" are equal, so neither is offered over the other.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return b[i] < a[i];
    return false;
}

std::optional<Info> parseOffer (const juce::MemoryBlock& document)
{
    using namespace TOV_UNITY_ID;
    return readOffer (document);
}
} // namespace UpdateCheck
