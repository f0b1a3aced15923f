#include "Presets.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "common/FiniteValues.h"
#include "practice/Metronome.h"

#include <cmath>

namespace
{
    enum class Kind
    {
        number,
        toggle,
        mode
    };

    struct Key
    {
        const char* name;
        Kind kind;
        float defaultValue;
        float minimum;
        float maximum;
        std::atomic<float> Engine::Params::* number = nullptr;
        std::atomic<bool> Engine::Params::* toggle = nullptr;
        int eqBand = -1;
    };

    using P = Engine::Params;

    Key number (const char* name, std::atomic<float> P::* field, float def, float lo, float hi)
    {
        return { name, Kind::number, def, lo, hi, field, nullptr, -1 };
    }

    Key toggle (const char* name, std::atomic<bool> P::* field, bool def)
    {
        return { name, Kind::toggle, def ? 1.0f : 0.0f, 0.0f, 1.0f, nullptr, field, -1 };
    }

    Key mode (const char* name, std::atomic<float> P::* field)
    {
        return { name, Kind::mode, 0.0f, 0.0f, 3.0f, field, nullptr, -1 };
    }

    Key eqBand (const char* name, int band)
    {
        return { name, Kind::number, 0.0f, -12.0f, 12.0f, nullptr, nullptr, band };
    }

    // The saved keys in file order. Saved files and host state depend on this table.
    const std::vector<Key>& keys()
    {
        static const std::vector<Key> table {
            number ("inputTrimDb", &P::inputTrimDb, 0.0f, -24.0f, 24.0f),
            number ("outputDb", &P::outputDb, -6.0f, -40.0f, 12.0f),
            number ("width", &P::width, 1.0f, 0.0f, 2.0f),
            number ("dist", &P::dist, 0.8f, 0.0f, 1.0f),
            number ("level", &P::level, 1.0f, 0.0f, 2.0f),
            toggle ("gateOn", &P::gateOn, true),
            toggle ("gateMuteMode", &P::gateMuteMode, false),
            number ("gateThreshDb", &P::gateThreshDb, -51.5f, -80.0f, -20.0f),
            number ("gateReleaseMs", &P::gateReleaseMs, 505.0f, 20.0f, 1500.0f),
            number ("gateDepthDb", &P::gateDepthDb, -60.0f, -80.0f, 0.0f),
            toggle ("driveOn", &P::driveOn, true),
            toggle ("compOn", &P::compOn, false),
            number ("compSens", &P::compSens, 0.5f, 0.0f, 1.0f),
            number ("compOutDb", &P::compOutDb, 0.0f, -12.0f, 12.0f),
            number ("bassDb", &P::bassDb, 0.0f, -12.0f, 12.0f),
            number ("midDb", &P::midDb, 0.0f, -12.0f, 12.0f),
            number ("trebleDb", &P::trebleDb, 0.0f, -12.0f, 12.0f),
            number ("presenceDb", &P::presenceDb, 0.0f, -12.0f, 12.0f),
            number ("room", &P::room, 1.0f, 0.25f, 1.0f),
            number ("roomTail", &P::roomTail, 1.0f, 0.0f, 1.0f),
            number ("roomNear", &P::roomNear, 0.0f, 0.0f, 1.0f),
            toggle ("correctionOn", &P::correctionOn, true),
            toggle ("eqOn", &P::eqOn, false),
            toggle ("eqWarm", &P::eqWarm, false),
            number ("eqLevelDb", &P::eqLevelDb, 0.0f, -12.0f, 12.0f),
            eqBand ("eqDb0", 0),
            eqBand ("eqDb1", 1),
            eqBand ("eqDb2", 2),
            eqBand ("eqDb3", 3),
            eqBand ("eqDb4", 4),
            eqBand ("eqDb5", 5),
            toggle ("delayOn", &P::delayOn, false),
            number ("delayTimeMs", &P::delayTimeMs, 400.0f, 20.0f, 1200.0f),
            number ("delayShortTimeMs", &P::delayShortTimeMs, 50.0f, 12.5f, 50.0f),
            number ("delayFeedback", &P::delayFeedback, 0.35f, 0.0f, 0.95f),
            number ("delayMix", &P::delayMix, 0.25f, 0.0f, 1.0f),
            toggle ("reverbOn", &P::reverbOn, true),
            number ("reverbMix", &P::reverbMix, 0.171f, 0.0f, 0.6f),
            number ("reverbDecay", &P::reverbDecay, 2.4f, 0.3f, 6.0f),
            mode ("reverbMode", &P::reverbMode),
            number ("reverbTone", &P::reverbTone, 0.0f, -1.0f, 1.0f),
            mode ("delayMode", &P::delayMode),
        };
        return table;
    }

    std::atomic<float>& numberField (const Key& key, P& params)
    {
        return key.eqBand >= 0 ? params.eqDb[static_cast<size_t> (key.eqBand)] : params.*(key.number);
    }

    void readKey (const Key& key, const juce::XmlElement& element, P& params, double fallback)
    {
        const auto value = juce::jlimit (static_cast<double> (key.minimum),
                                         static_cast<double> (key.maximum),
                                         ZB::readNumberAttribute (element, key.name, fallback));
        switch (key.kind)
        {
            case Kind::toggle:
                (params.*(key.toggle)).store (value > 0.5);
                break;
            case Kind::mode:
                numberField (key, params).store (static_cast<float> (std::trunc (value)));
                break;
            case Kind::number:
                numberField (key, params).store (static_cast<float> (value));
                break;
        }
    }
}

std::unique_ptr<juce::XmlElement> Presets::toXml (const Engine::Params& params)
{
    auto element = std::make_unique<juce::XmlElement> ("Tovmark");
    auto& p = const_cast<Engine::Params&> (params); // loads only

    for (const auto& key : keys())
    {
        const double value = key.kind == Kind::toggle ? ((p.*(key.toggle)).load() ? 1.0 : 0.0)
                                                      : static_cast<double> (numberField (key, p).load());
        element->setAttribute (key.name, value);
    }
    return element;
}

void Presets::fromXml (const juce::XmlElement& element, Engine::Params& params)
{
    for (const auto& key : keys())
    {
        double fallback = key.defaultValue;

        // Files from before the short delay existed take their delay time, up to 50 ms.
        if (juce::String (key.name) == "delayShortTimeMs")
            fallback = juce::jlimit (12.5, 50.0, ZB::readNumberAttribute (element, "delayTimeMs", 50.0));

        readKey (key, element, params, fallback);

        // One switch in the file drives both correction stages.
        if (juce::String (key.name) == "correctionOn")
            params.correctionIrOn.store (params.correctionOn.load());
    }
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
    auto file = dir.getChildFile (trimmed + ".xml");
    return file.getParentDirectory() == dir ? file : juce::File();
}

bool Presets::load (Engine::Params& params, Metronome& metronome, const juce::File& file)
{
    if (file == juce::File())
        return false;
    const auto read = AppPaths::readRegularText (file, maxFileBytes);
    if (!read.has_value())
        return false;

    // A cut-off file is refused rather than loaded half way: the parser reports most cuts,
    // and one inside the root's attributes leaves the text without its closing '>'.
    const auto& text = *read;
    auto root = ZB::DocumentGuard::parseXml (text);
    if (root == nullptr
        || ! text.trimEnd().endsWithChar ('>')
        || ! root->getTagName().equalsIgnoreCase ("Tovmark"))
        return false;

    fromXml (*root, params);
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

    const auto base = file.getFileNameWithoutExtension();
    if (base.equalsIgnoreCase ("standalone-window") || base.equalsIgnoreCase ("plugin-window"))
        return false;

    auto element = toXml (params);
    if (element == nullptr)
        return false;
    element->addChildElement (metronome.stateToXml().release());

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return element->writeTo (file, format);
}
