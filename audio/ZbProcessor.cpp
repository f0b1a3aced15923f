#include "ZbProcessor.h"

#include "common/DocumentGuard.h"
#include "audio/FftWisdom.h"
#include "audio/Presets.h"
#include "audio/Settings.h"
#include "common/UnityId.h"
#include "tools/assets/BundledAssets.h"

#include <cmath>
#include <cstdlib>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr float changeThreshold = 1e-5f;

    /** A value that travelled through the host's 0..1 form comes back with float rounding of
        about a millionth of the range; on wide ranges that is more than the fixed threshold and
        would count as a fresh change, so the threshold grows with the range. */
    bool moved (const juce::RangedAudioParameter& param, float a, float b) noexcept
    {
        const auto& range = param.getNormalisableRange();
        const auto threshold = std::max (changeThreshold, (range.end - range.start) * 1e-6f);
        return std::abs (a - b) > threshold;
    }

    /** The document in a state block, read as getXmlFromBinary frames it (the number below,
        the text's length, the text) but through the guard: the host hands us any bytes. */
    std::unique_ptr<juce::XmlElement> stateDocument (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 xmlStateMagic = 0x21324356;
        if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlStateMagic)
            return {};

        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        if (length <= 0)
            return {};
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
        return ZB::DocumentGuard::parseXml (text);
    }
}
} // namespace TOV_UNITY_ID

//==============================================================================
ZbProcessor::ZbProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    auto& p = core.engine.params;

    for (const auto& s : Settings::table)
    {
        if (s.hostId == nullptr)
            break; // the host parameters come first

        if (s.id == Settings::Id::power)
        {
            auto power = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { s.hostId, 1 }, s.hostName, s.defaultValue >= 0.5f);
            powerParam = power.get();
            addParameter (power.release());
            auto& powerMirror = appendMirror (powerParam, Mirror::Kind::toggle, s.defaultValue);
            powerMirror.get = [&p] { return p.powerOff.load() ? 0.0f : 1.0f; };
            powerMirror.set = [&p] (float v) { p.powerOff.store (v < 0.5f); };
            continue;
        }

        switch (s.kind)
        {
            case Settings::Kind::toggle:
                addBool (s.hostId, s.hostName, s.defaultValue >= 0.5f,
                         s.id == Settings::Id::metroSync ? core.metronome.hostSync : p.*(s.toggle), s.inverted);
                break;
            case Settings::Kind::number:
                addFloat (s.hostId, s.hostName, s.minimum, s.maximum, s.defaultValue, s.unit, Settings::numberIn (s, p), s.factor);
                break;
            case Settings::Kind::choice:
                addChoice (s.hostId, s.hostName, juce::StringArray (s.items.data(), (int) s.items.size()), p.*(s.number));
                break;
        }
    }

    // Before the convolvers plan their transforms: with the bundle's wisdom they need not
    // measure them, which would hold up the host's first block.
    FftWisdom::importBundledOnce();

    // The sound assets ship inside the module; they are handed over here, on the message
    // thread, so the status text reaches the UI without crossing threads.
    core.assetsArrived (ZB::bundledAssets());

    // The companion program leaves folders behind when it was stopped half-way.
    core.tidyRequest = ZB::Updater::tidyInterruptedInstall();
    core.checkForUpdate();

    juce::ImageCache::setCacheTimeout (600000);
    startTimer (50);
}

ZbProcessor::~ZbProcessor()
{
    stopTimer();
    parkedUi.reset();
    mirrors.clear();
}

//==============================================================================
ZbProcessor::Mirror& ZbProcessor::appendMirror (juce::RangedAudioParameter* param, Mirror::Kind kind, float initialLast)
{
    auto& m = mirrors.emplace_back();
    m.param = param;
    m.kind = kind;
    m.last.store (initialLast);
    return m;
}

void ZbProcessor::addBool (const juce::String& id, const juce::String& name, bool defaultValue,
                           std::atomic<bool>& target, bool invert)
{
    auto* param = new juce::AudioParameterBool (juce::ParameterID { id, 1 }, name, defaultValue);
    addParameter (param);
    auto& m = appendMirror (param, Mirror::Kind::toggle, defaultValue ? 1.0f : 0.0f);
    m.get = [&target, invert] { return target.load() != invert ? 1.0f : 0.0f; };
    m.set = [&target, invert] (float v) { target.store ((v >= 0.5f) != invert); };
}

void ZbProcessor::addFloat (const juce::String& id, const juce::String& name, float minimum, float maximum,
                            float defaultValue, const juce::String& unit, std::atomic<float>& target, float factor)
{
    auto* param = new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name,
                                                 juce::NormalisableRange<float> (minimum, maximum, 0.0f, 1.0f),
                                                 defaultValue,
                                                 juce::AudioParameterFloatAttributes()
                                                     .withLabel (unit)
                                                     .withStringFromValueFunction ([unit, decimals = Settings::textDecimals (unit, minimum, maximum)] (float value, int)
                                                                                   { return Settings::valueText (value, decimals, unit); })
                                                     .withValueFromStringFunction ([] (const juce::String& text)
                                                                                   { return text.trim().getFloatValue(); }));
    addParameter (param);
    auto& m = appendMirror (param, Mirror::Kind::number, defaultValue);
    m.get = [&target, factor] { return target.load() / factor; };
    m.set = [&target, factor] (float v) { target.store (v * factor); };
}

void ZbProcessor::addChoice (const juce::String& id, const juce::String& name, const juce::StringArray& items,
                             std::atomic<float>& target)
{
    auto* param = new juce::AudioParameterChoice (juce::ParameterID { id, 1 }, name, items, 0);
    addParameter (param);
    auto& m = appendMirror (param, Mirror::Kind::choice, 0.0f);
    m.get = [&target] { return target.load(); };
    m.set = [&target] (float v) { target.store (v); };
}

float ZbProcessor::hostValue (const juce::RangedAudioParameter& param) noexcept
{
    return param.convertFrom0to1 (param.getValue());
}

void ZbProcessor::sendToHost (Mirror& mirror, float value)
{
    mirror.last.store (value);
    const auto normalised = mirror.param->convertTo0to1 (value);
    static_cast<juce::AudioProcessorParameter*> (mirror.param)->setValue (normalised);
    mirror.param->sendValueChangedMessageToListeners (normalised);
}

void ZbProcessor::pullParameters() noexcept
{
    using namespace TOV_UNITY_ID;
    // A preset was just loaded on the message thread and its values go to the host at the
    // timer's next tick: host values read before then are older than the load.
    if (core.hostResyncPending.load())
        return;

    bool changed = false, delayTimeMoved = false, shortTimeMoved = false;

    for (auto& m : mirrors)
    {
        // Nearly every block nothing moved: while neither the parameter's stored value nor
        // last changed since the previous look, the comparison below would repeat its answer.
        const auto raw = m.raw();
        const auto last = m.last.load();
        if (raw == m.rawSeen.load (std::memory_order_relaxed) && last == m.lastSeen.load (std::memory_order_relaxed))
            continue;

        m.rawSeen.store (raw, std::memory_order_relaxed);
        m.lastSeen.store (last, std::memory_order_relaxed);

        const auto v = hostValue (*m.param);
        if (! moved (*m.param, v, last))
            continue;

        const auto& id = m.param->getParameterID();
        delayTimeMoved = delayTimeMoved || id == "delay_time";
        shortTimeMoved = shortTimeMoved || id == "delay_short_time";
        m.set (v);
        m.last.store (v);
        m.lastSeen.store (v, std::memory_order_relaxed);
        changed = true;
    }

    auto& p = core.engine.params;

    // The short mode follows the delay time unless the host moved the short time itself.
    if (delayTimeMoved && ! shortTimeMoved && p.delayMode.load() == 2.0f)
    {
        const auto t = p.delayTimeMs.load();
        p.delayShortTimeMs.store (t < 12.5f ? 12.5f : std::min (t, 50.0f));
    }

    bool holdReleased = false;
    if (! (p.delayOn.load() && p.delayMode.load() >= 2.5f))
        holdReleased = p.delayHold.exchange (false);

    if (changed || holdReleased)
        uiSyncPending.store (true);
}

void ZbProcessor::pushParameters()
{
    using namespace TOV_UNITY_ID;
    for (auto& m : mirrors)
    {
        const auto g = m.get();
        const auto h = hostValue (*m.param);
        const auto last = m.last.load();

        // When both sides moved, the host's value wins at the next pull.
        if (moved (*m.param, g, last) && ! moved (*m.param, h, last))
            sendToHost (m, g);
    }
}

void ZbProcessor::timerCallback()
{
    core.engine.applyRoom();
    if (core.hostResyncPending.exchange (false))
        for (auto& m : mirrors)
            sendToHost (m, m.get());
    pushParameters();
}

//==============================================================================
bool ZbProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    return monoOrStereo (in) && monoOrStereo (out);
}

void ZbProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypassed.store (true);
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto outputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numSamples == 0 || outputs == 0)
        return;

    const auto silence = [&]
    {
        for (int ch = 0; ch < outputs; ++ch)
            buffer.clear (ch, 0, numSamples);
    };

    // The conditions that silence processBlock silence the bypass too: no input, a core
    // being reconfigured, no preparation yet.
    if (getTotalNumInputChannels() == 0 || core.busy.exchange (true, std::memory_order_acquire))
    {
        silence();
        return;
    }

    if (core.blockSize <= 0)
    {
        core.busy.store (false, std::memory_order_release);
        silence();
        return;
    }

    core.processHostBypass (buffer.getWritePointer (0), numSamples);
    core.busy.store (false, std::memory_order_release);

    for (int ch = 1; ch < outputs; ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
}

void ZbProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    audioActive.store (true);
    hostBypassed.store (false);

    {
        TovCore::Reconfigure reconfigure (core);

        core.blockSize = std::max (1, samplesPerBlock);
        core.sampleRate = sampleRate;

        // A rate of 0 or a block of 0 from the host would leave filters and buffers without
        // a size: every part gets the same working rate and a block of at least one sample.
        const auto rate = TovCore::workingRate (sampleRate);
        core.tuner.inputRate.store (rate);
        core.tape.prepare (rate, core.blockSize);
        core.recorder.setSampleRate (sampleRate > 0.0 ? sampleRate : 48000.0);

        if (core.dryInput.getNumChannels() != 1 || core.dryInput.getNumSamples() != core.blockSize)
            core.dryInput.setSize (1, core.blockSize);
        if (core.backing.getNumChannels() != 2 || core.backing.getNumSamples() != core.blockSize)
            core.backing.setSize (2, core.blockSize);

        core.engine.prepare (rate, core.blockSize);
        core.metronome.prepareAudio (rate, core.blockSize);
    }

    setLatencySamples (core.engine.latencySamples());
}

void ZbProcessor::releaseResources()
{
    audioActive.store (false);
}

void ZbProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    audioActive.store (true);
    hostBypassed.store (false);
    juce::ScopedNoDenormals noDenormals;

    pullParameters();

    const auto numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    if (getTotalNumInputChannels() == 0 || getTotalNumOutputChannels() == 0 || buffer.getNumChannels() == 0)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    // Without a position from the host the metronome keeps its own clock, even in sync mode.
    auto& t = core.transport;
    t.present = false;
    t.playing = false;
    if (auto* head = getPlayHead())
    {
        if (const auto pos = head->getPosition())
        {
            t.present = true;
            t.playing = pos->getIsPlaying();
            if (const auto bpm = pos->getBpm())
                t.bpm = *bpm;
            if (const auto ppq = pos->getPpqPosition())
                t.ppq = *ppq;
            if (const auto bar = pos->getPpqPositionOfLastBarStart())
                t.barStartPpq = *bar;
            if (const auto sig = pos->getTimeSignature())
            {
                t.numerator = sig->numerator;
                t.denominator = sig->denominator;
            }
        }
    }

    const int rightChannel = std::min (getTotalNumOutputChannels(), buffer.getNumChannels()) >= 2 ? 1 : 0;
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (rightChannel);
    core.monoTrack.store (rightChannel == 0);

    if (core.busy.exchange (true, std::memory_order_acquire))
    {
        buffer.clear (0, 0, numSamples);
        buffer.clear (rightChannel, 0, numSamples);
        return;
    }

    if (core.blockSize <= 0)
    {
        buffer.clear (0, 0, numSamples);
        buffer.clear (rightChannel, 0, numSamples);
        core.busy.store (false, std::memory_order_release);
        return;
    }

    float inPeak = 0.0f, outPeak = 0.0f;
    for (int offset = 0; offset < numSamples; offset += core.blockSize)
    {
        const auto n = std::min (core.blockSize, numSamples - offset);
        core.processChunk (left + offset, left + offset, right + offset, n, offset, inPeak, outPeak);
    }

    core.inputPeak.store (inPeak);
    core.outputPeak.store (outPeak);
    core.busy.store (false, std::memory_order_release);
}

//==============================================================================
void ZbProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Host edits reach the settings at the next block; a host that edits while stopped or
    // bypassed and then saves would otherwise store the old values.
    pullParameters();

    auto root = Presets::toXml (core.engine.params);
    if (root == nullptr)
        return;

    root->addChildElement (core.metronome.stateToXml().release());

    root->setAttribute ("power", powerParam != nullptr && powerParam->get() ? 1 : 0);
    int bypass = 0;
    for (auto& m : mirrors)
        if (m.param->getParameterID() == "bypass")
            bypass = m.param->getValue() >= 0.5f ? 1 : 0;
    root->setAttribute ("bypass", bypass);
    root->setAttribute ("mono", core.engine.params.mono.load() ? 1 : 0);
    root->setAttribute ("version", TOV_VERSION_STRING);
    const auto size = editorSize.load();
    root->setAttribute ("editorWidth", static_cast<int> (size >> 32));
    root->setAttribute ("editorHeight", static_cast<int> (size & 0xffffffffu));

    copyXmlToBinary (*root, destData);
}

void ZbProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    using namespace TOV_UNITY_ID;
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto root = stateDocument (data, sizeInBytes);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("Tovmark"))
        return;

    if (root->hasAttribute ("editorHeight"))
    {
        const auto w = std::atoi (root->getStringAttribute ("editorWidth").toRawUTF8());
        const auto h = std::atoi (root->getStringAttribute ("editorHeight").toRawUTF8());
        const bool valid = w >= 32 && w <= 3040 && h >= 18 && h <= 1680
                        && std::abs (static_cast<double> (w) / h - 38.0 / 21.0) <= 0.02;
        if (valid)
            editorSize.store (packSize (w, h));
    }

    auto& p = core.engine.params;
    Presets::fromXml (*root, p);

    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("Metronome"))
        {
            core.metronome.stateFromXml (*child);
            break;
        }
    }

    p.powerOff.store (! root->getBoolAttribute ("power", true));
    p.bypass.store (root->getBoolAttribute ("bypass", false));
    p.mono.store (root->getBoolAttribute ("mono", false));

    for (auto& m : mirrors)
        sendToHost (m, m.get());

    uiSyncPending.store (true);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZbProcessor();
}
