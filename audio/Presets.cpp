/*
 * Turns the engine's settings into an XML element and back, and keeps such elements as preset
 * files in the user's data folder. Both directions walk Settings::savedOrder and look up each row
 * in the settings table, so the row decides the attribute, the accepted range and the field.
 * Loading runs read, then fromXml, then the metronome's child element; saving builds the same tree
 * and hands the finished bytes to AppPaths::replaceFile.
 */
#include "Presets.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "common/FiniteValues.h"
#include "audio/Settings.h"
#include "common/UnityId.h"
#include "practice/Metronome.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
    using P = Engine::Params;
    using Settings::Id;
    using Settings::Kind;

    /** One saved field from its attribute, clamped to the row's range; a choice keeps the
        whole part. */
    void readKey (const Settings::Setting& key, const juce::XmlElement& element, P& params, double fallback)
    {
        // The limits are in field units, not host units: width runs 0..200 on the host with a
        // factor of 0.01, so a file value of 3 is clamped to 2.
        const auto value = juce::jlimit (static_cast<double> (key.fieldMinimum()),
                                         static_cast<double> (key.fieldMaximum()),
                                         ZB::readNumberAttribute (element, key.key, fallback));
        switch (key.kind)
        {
            // Exactly 0.5 reads as off here, while Settings::setFromHost takes it as on.
            case Kind::toggle:
                (params.*(key.toggle)).store (value > 0.5);
                break;
            case Kind::choice:
                Settings::numberIn (key, params).store (static_cast<float> (std::trunc (value)));
                break;
            case Kind::number:
                Settings::numberIn (key, params).store (static_cast<float> (value));
                break;
        }
    }
}
} // namespace TOV_UNITY_ID

std::unique_ptr<juce::XmlElement> Presets::toXml (const Engine::Params& params)
{
    using namespace TOV_UNITY_ID;
    auto element = std::make_unique<juce::XmlElement> ("Tovmark");
    auto& p = const_cast<Engine::Params&> (params); // loads only

    for (const auto id : Settings::savedOrder)
    {
        const auto& key = Settings::get (id);
        // Values are written as the field holds them, with the factor left in: a width of 100 % is
        // saved as 1.
        const double value = key.kind == Kind::toggle ? ((p.*(key.toggle)).load() ? 1.0 : 0.0)
                                                      : static_cast<double> (Settings::numberIn (key, p).load());
        element->setAttribute (key.key, value);
    }
    return element;
}

void Presets::fromXml (const juce::XmlElement& element, Engine::Params& params)
{
    using namespace TOV_UNITY_ID;
    for (const auto id : Settings::savedOrder)
    {
        const auto& key = Settings::get (id);
        // The fallback is in field units too, as readKey clamps it like a value from the file. For
        // the short delay, an older file's delay time of 400 gives 50, and one of 30 stays 30.
        double fallback = key.fieldDefault();

        // Files from before the short delay existed take their delay time, up to 50 ms.
        if (id == Id::delayShortTime)
            fallback = juce::jlimit (12.5, 50.0, ZB::readNumberAttribute (element, Settings::get (Id::delayTime).key, 50.0));

        readKey (key, element, params, fallback);

        // One switch in the file drives both correction stages.
        if (id == Id::correctionOn)
            params.correctionIrOn.store (params.correctionOn.load());
    }
    // The hold has no saved attribute, so the loop never touches it; without this store a hold
    // engaged before loading would stay on.
    params.delayHold.store (false);
}

juce::File Presets::folder()
{
    auto dir = AppPaths::dataDir();
    dir.createDirectory();
    return dir;
}

juce::File Presets::fileForName (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty() || trimmed == "." || trimmed == ".."
        || trimmed.containsAnyOf ("/\\") || trimmed.containsChar (0))
        return {};

    const auto dir = folder();
    // The extension is added even when the user typed one: "Lead.xml" becomes "Lead.xml.xml".
    auto file = dir.getChildFile (trimmed + ".xml");
    // JUCE takes a name starting with '~' as an absolute path, which the checks above let through,
    // so the parent is compared as well.
    return file.getParentDirectory() == dir ? file : juce::File();
}

std::unique_ptr<juce::XmlElement> Presets::read (const juce::File& file)
{
    // An empty File is how fileForName reports a refused name; save turns it away too.
    if (file == juce::File())
        return {};
    const auto text = AppPaths::readRegularText (file, maxFileBytes);
    if (!text.has_value())
        return {};

    // A cut-off file is refused rather than loaded half way: the parser reports most cuts,
    // and one inside the root's attributes leaves the text without its closing '>'.
    auto root = ZB::DocumentGuard::parseXml (*text);
    if (root == nullptr
        || ! text->trimEnd().endsWithChar ('>')
        || ! root->getTagName().equalsIgnoreCase ("Tovmark"))
        return {};
    return root;
}

bool Presets::load (Engine::Params& params, Metronome& metronome, const juce::File& file)
{
    // Nothing is stored until the whole file has been accepted, so a refused one leaves the
    // settings and the metronome as they were.
    const auto root = read (file);
    if (root == nullptr)
        return false;

    fromXml (*root, params);
    // Only the first matching child is used; a preset without one still loads and leaves the
    // metronome alone.
    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("Metronome"))
        {
            metronome.stateFromXml (*child);
            break;
        }
    }
    return true;
}

bool Presets::save (const Engine::Params& params, const Metronome& metronome, const juce::File& file)
{
    if (file == juce::File())
        return false;

    // The extension is dropped and case ignored, so "Plugin-Window.xml" is refused as well.
    const auto base = file.getFileNameWithoutExtension();
    if (base.equalsIgnoreCase ("standalone-window") || base.equalsIgnoreCase ("plugin-window"))
        return false;

    auto element = toXml (params);
    if (element == nullptr)
        return false;
    // The parent element takes ownership of the child, hence the release.
    element->addChildElement (metronome.stateToXml().release());

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    juce::MemoryOutputStream text;
    element->writeTo (text, format);
    return AppPaths::replaceFile (file, text.getData(), text.getDataSize());
}
