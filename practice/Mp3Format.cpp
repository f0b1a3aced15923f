/*
 * Opens an MP3 stream with libmpg123 and serves it to the framework as float samples.
 * createReaderFor passes the stream to openHandle, which installs mp3Read and mp3Seek, fixes one
 * output format, counts the samples and rewinds. The handle then moves into an Mp3Reader, whose
 * readSamples pulls interleaved blocks and spreads them over the destination channels. The library
 * holds the stream as a bare pointer, so the stream must outlive the handle.
 */
#include "practice/Mp3Format.h"

#include "common/UnityId.h"

#include <mpg123.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    const char* const mp3FormatName = "MP3 file";

    // The library's input callbacks, over the framework's stream.
    ssize_t mp3Read (void* handle, void* destination, size_t bytes)
    {
        auto* stream = static_cast<juce::InputStream*> (handle);
        // The cap of 1 << 20 bytes keeps a size_t request inside the framework's int; a shorter
        // read is allowed.
        const auto n = stream->read (destination, (int) std::min<size_t> (bytes, 1 << 20));
        return n < 0 ? -1 : (ssize_t) n;
    }

    // Follows the lseek contract: the new absolute position, or -1. At position 100, an offset of
    // -4 with SEEK_CUR gives target 96.
    off_t mp3Seek (void* handle, off_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (handle);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += stream->getPosition();
        else if (whence == SEEK_END)
        {
            const auto total = stream->getTotalLength();
            // With a negative total the length is unknown, so an offset from the end cannot be
            // resolved.
            if (total < 0)
                return -1;
            target += total;
        }
        else if (whence != SEEK_SET)
            return -1;
        if (target < 0 || !stream->setPosition (target))
            return -1;
        // Reports where the stream really landed, which may differ from target if the stream
        // limits positions to its length.
        return (off_t) stream->getPosition();
    }

    struct HandleFree
    {
        // Runs on each early return of openHandle too. The stream is not deleted here, since
        // openHandle registers no cleanup callback.
        void operator() (mpg123_handle* h) const noexcept
        {
            mpg123_close (h);
            mpg123_delete (h);
        }
    };
    using Handle = std::unique_ptr<mpg123_handle, HandleFree>;

    class Mp3Reader : public juce::AudioFormatReader
    {
    public:
        Mp3Reader (juce::InputStream* stream, Handle h, long rate, int channels, juce::int64 length)
            : juce::AudioFormatReader (stream, mp3FormatName)
            , handle (std::move (h))
        {
            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            lengthInSamples = length;
            // Together these two tell the framework that the int buffers passed to readSamples
            // really hold floats, hence the casts there.
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        ~Mp3Reader() override
        {
            // The library is closed before the framework deletes the stream it reads from.
            handle.reset();
        }

        // Decodes block by block until the request is met or the stream ends. A false return may
        // leave earlier blocks already written to the destination.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
        {
            const auto channels = (int) numChannels;
            // Consecutive reads go on from where the decoder stands; only a jump pays for a seek.
            if (startSampleInFile != position)
            {
                if (mpg123_seek (handle.get(), (off_t) startSampleInFile, SEEK_SET) < 0)
                    return false;
                position = startSampleInFile;
            }

            int done = 0;
            while (done < numSamples)
            {
                // If every block comes back full, 20000 frames are fetched as 8192, 8192 and 3616.
                const auto want = std::min (numSamples - done, blockFrames);
                interleaved.resize ((size_t) want * (size_t) channels);
                size_t bytes = 0;
                const auto result = mpg123_read (handle.get(), interleaved.data(), interleaved.size() * sizeof (float), &bytes);
                // A frame is one sample per channel: 65536 bytes of stereo floats are 65536 / 8 =
                // 8192 frames. The samples are copied out before result is examined, because a
                // call that ends the stream or announces a format may still deliver some.
                const auto frames = (int) (bytes / (sizeof (float) * (size_t) channels));
                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destChannels[ch] == nullptr)
                        continue;
                    auto* out = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done;
                    // Surplus destination channels repeat the last one of the file: for a mono
                    // file, channel 1 reads from min (1, 0) = 0.
                    const int from = std::min (ch, channels - 1);
                    for (int i = 0; i < frames; ++i)
                        out[i] = interleaved[(size_t) i * (size_t) channels + (size_t) from];
                }
                done += frames;
                position += frames;

                if (result == MPG123_DONE)
                    break;
                if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                    return false;
                // The announcement is no error in itself, but the de-interleaving above relies on
                // numChannels, so a different format ends the read.
                if (result == MPG123_NEW_FORMAT && !formatUnchanged())
                    return false;
                // Counts successive calls that succeed without giving a byte; the 65th in a row
                // fails the read.
                if (frames == 0 && result == MPG123_OK && bytes == 0)
                    ++idleCalls;
                else
                    idleCalls = 0;
                // The library always moves on; this guards against a stream that never does.
                if (idleCalls > 64)
                    return false;
            }

            // Past the end of the stream: silence, as the framework's readers give.
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr && done < numSamples)
                    std::fill_n (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done, numSamples - done, 0.0f);
            return true;
        }

    private:
        static constexpr int blockFrames = 8192;
        Handle handle;
        // The frame the decoder delivers next. Zero is right at first because openHandle ends with
        // a seek to 0.
        juce::int64 position = 0;
        int idleCalls = 0;
        std::vector<float> interleaved;

        bool formatUnchanged()
        {
            long rate = 0;
            int channels = 0, encoding = 0;
            return mpg123_getformat (handle.get(), &rate, &channels, &encoding) == MPG123_OK
                && (double) rate == sampleRate && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32;
        }
    };

    // On failure gives an empty handle and leaves the stream to the caller; rate and channels may
    // have been written by then, length only on success.
    Handle openHandle (juce::InputStream* stream, long& rate, int& channels, juce::int64& length)
    {
        // Needed by libraries before 1.27; a no-op since.
        static const bool initialised = mpg123_init() == MPG123_OK;
        // The static is set once per process, so a failed initialisation is remembered and every
        // later open fails as well.
        if (!initialised)
            return {};

        Handle h (mpg123_new (nullptr, nullptr));
        if (h == nullptr)
            return {};
        mpg123_param (h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Float output at any rate the library knows, mono or stereo as the stream has it.
        mpg123_format_none (h.get());
        // The table belongs to the library and is not freed here.
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates (&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format (h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        // The callbacks must be in place before the handle is opened. The stream travels as a void
        // pointer made from a juce::InputStream*, the same type the callbacks cast back to.
        if (mpg123_replace_reader_handle (h.get(), mp3Read, mp3Seek, nullptr) != MPG123_OK)
            return {};
        if (mpg123_open_handle (h.get(), stream) != MPG123_OK)
            return {};

        int encoding = 0;
        // Reads on to the first frame, so a stream without MPEG audio is turned away here.
        if (mpg123_getformat (h.get(), &rate, &channels, &encoding) != MPG123_OK)
            return {};
        if (rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
            return {};
        // From here on every frame comes out in the first frame's format.
        mpg123_format_none (h.get());
        if (mpg123_format (h.get(), rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return {};

        // Counting the frames reads the whole file once but decodes nothing; a header that
        // claims more than the file holds is not believed.
        if (mpg123_scan (h.get()) != MPG123_OK)
            return {};
        // Counted per channel, as lengthInSamples expects, so a stereo file is not counted double.
        const auto samples = mpg123_length (h.get());
        if (samples < 0)
            return {};
        if (mpg123_seek (h.get(), 0, SEEK_SET) < 0)
            return {};
        length = (juce::int64) samples;
        return h;
    }
} // namespace
} // namespace TOV_UNITY_ID

Mp3Format::Mp3Format()
    : juce::AudioFormat (TOV_UNITY_ID::mp3FormatName, ".mp3")
{
}

juce::Array<int> Mp3Format::getPossibleSampleRates()
{
    // Three rates each for MPEG-2.5, MPEG-2 and MPEG-1, in that order.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mp3Format::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* Mp3Format::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    using namespace TOV_UNITY_ID;
    if (source == nullptr)
        return nullptr;

    long rate = 0;
    int channels = 0;
    juce::int64 length = 0;
    // From here the reader owns both the stream and the handle.
    if (auto h = openHandle (source, rate, channels, length))
        return new Mp3Reader (source, std::move (h), rate, channels, length);

    // openHandle has already released its handle, so the library no longer refers to source. A
    // stream that is kept is not rewound.
    if (deleteStreamIfOpeningFails)
        delete source;
    return nullptr;
}
} // namespace ZB
