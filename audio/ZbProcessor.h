#pragma once

#include "audio/TovCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

/** The audio processor the host creates: buses, host parameters, state and the core. */
class ZbProcessor : public juce::AudioProcessor,
                    public juce::Timer
{
public:
    /** Ties one host parameter to one atomic setting, in host units. */
    struct Mirror
    {
        enum class Kind { toggle, number, choice };

        juce::RangedAudioParameter* param = nullptr;
        Kind kind = Kind::number;
        std::function<float()> get;
        std::function<void (float)> set;
        std::atomic<float> last { 0.0f };

        /** What the pull saw the last time it looked through the host's 0..1 form: the
            parameter's stored value and last. While neither moved, the answer is the same. */
        std::atomic<float> rawSeen { std::numeric_limits<float>::quiet_NaN() };
        std::atomic<float> lastSeen { std::numeric_limits<float>::quiet_NaN() };

        /** The parameter's own stored value, read without a virtual call or a conversion;
            the host value is a function of it. [any thread] */
        float raw() const noexcept
        {
            switch (kind)
            {
                case Kind::toggle: return static_cast<const juce::AudioParameterBool*> (param)->get() ? 1.0f : 0.0f;
                case Kind::choice: return (float) static_cast<const juce::AudioParameterChoice*> (param)->getIndex();
                case Kind::number: break;
            }
            return static_cast<const juce::AudioParameterFloat*> (param)->get();
        }
    };

    ZbProcessor();
    ~ZbProcessor() override;

    const juce::String getName() const override { return "Tovmark"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    /** The host's bypass: what the "Bypass" switch gives, the guitar from input channel 0
        delayed by the reported latency on every output channel, without the song or clicks.
        [audio thread] */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 6.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    /** A new ZbEditor; defined beside the editor, so nothing here includes the UI. [message thread] */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Tov"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void timerCallback() override;

    /** Packs an editor size into the one word both halves change through. */
    static std::uint64_t packSize (int width, int height) noexcept
    {
        return (static_cast<std::uint64_t> (static_cast<std::uint32_t> (width)) << 32)
             | static_cast<std::uint32_t> (height);
    }

    std::atomic<bool> audioActive { true };
    std::atomic<bool> hostBypassed { false };
    TovCore core;
    /** The finished main UI (a TovUi) a closed editor handed back, shown at once by the next
        one; deleted with the processor. Held as a component so the audio side needs no UI
        header. [message thread] */
    std::unique_ptr<juce::Component> parkedUi;
    std::deque<Mirror> mirrors;
    std::atomic<std::uint64_t> editorSize { packSize (1064, 588) };
    std::atomic<bool> uiSyncPending { false };
    juce::AudioParameterBool* powerParam = nullptr;

    /** Registration of host parameters with their mirror records. [constructor only] */
    void addBool (const juce::String& id, const juce::String& name, bool defaultValue,
                  std::atomic<bool>& target, bool invert);
    void addFloat (const juce::String& id, const juce::String& name, float minimum, float maximum,
                   float defaultValue, const juce::String& unit, std::atomic<float>& target, float factor);
    void addChoice (const juce::String& id, const juce::String& name, const juce::StringArray& items,
                    std::atomic<float>& target);

    /** Host changes into the settings: at the top of every block [audio thread], and before
        the state is written [host thread]. Every store is atomic and repeating it is harmless. */
    void pullParameters() noexcept;

    /** Settings changed by the UI out to the host. [message thread] */
    void pushParameters();

private:
    Mirror& appendMirror (juce::RangedAudioParameter* param, Mirror::Kind kind, float initialLast);
    /** Host value of a parameter in its own units. */
    static float hostValue (const juce::RangedAudioParameter& param) noexcept;
    static void sendToHost (Mirror& mirror, float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZbProcessor)
};
