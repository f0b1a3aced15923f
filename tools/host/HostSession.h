#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

namespace Steinberg::Vst
{
class IAudioProcessor;
class IComponent;
}

namespace tovhost
{
/** One VST3 plug-in instance loaded from a bundle, and the calls a host makes on it: layout,
    preparation, parameters, processing, the wrapper's bypass and state.

    The VST3 hosting code must be driven from the message thread, except process(), which
    is the audio thread's, and the state calls, which may come from any thread as long as
    the message thread keeps dispatching (the hosting code locks the message manager). */
class HostSession
{
public:
    /** Loads the first audio-effect class of a .vst3 bundle and creates one instance.
        [message thread] Returns null and fills message when the bundle is missing or is not
        a loadable VST3 module. */
    static std::unique_ptr<HostSession> open (const juce::File& bundle, juce::String& message);

    /** [message thread] */
    ~HostSession();

    const juce::File& getBundle() const noexcept { return bundle; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    juce::AudioPluginInstance& getPlugin() noexcept { return *plugin; }

    //==============================================================================
    /** The VST3 parameter ID that JUCE's VST3 wrapper derives from a parameter's string ID. */
    static juce::uint32 vst3ParamIdFor (const juce::String& parameterId);

    /** Finds a parameter by the plug-in's string ID (e.g. "input") or by its VST3 ID in decimal.
        [any thread] */
    juce::AudioProcessorParameter* findParameter (const juce::String& id) const;

    /** True for parameters with a continuous range; false for switches and choices. */
    static bool isContinuous (const juce::AudioProcessorParameter& parameter);

    /** The item texts of a switch or choice, in order; empty for a continuous parameter.
        [message thread] */
    static juce::StringArray itemNames (const juce::AudioProcessorParameter& parameter);

    /** A normalised value in the parameter's own units: for a continuous parameter the number
        whose text the plug-in reads back as that normalised value (its shown text is rounded
        for people), the item index for a switch or choice. [message thread] */
    static double plainValue (const juce::AudioProcessorParameter& parameter, float normalised);

    /** Converts a value in the parameter's own units to its normalised value: a number for a
        continuous parameter (converted by the plug-in itself, which clamps it), an item index
        or item name for a switch or choice. [message thread]
        Returns nothing and fills message when the text is not such a value. */
    static std::optional<float> normalisedFromText (const juce::AudioProcessorParameter& parameter,
                                                    const juce::String& text,
                                                    juce::String& message);

    /** Sets a parameter as a host's automation would; it reaches the plug-in with the next block.
        The value is in the parameter's own units, or normalised 0..1 when valueIsNormalised.
        [message thread] Returns false and fills message for an unknown ID or a bad value. */
    bool setParameter (const juce::String& id, const juce::String& value, bool valueIsNormalised, juce::String& message);

    //==============================================================================
    /** The bypass parameter that the plug-in's VST3 wrapper adds, or null. */
    juce::AudioProcessorParameter* getHostBypassParameter() const;

    /** Engages or releases the wrapper's bypass from the next block on. [any thread] */
    void setHostBypass (bool shouldBypass);

    //==============================================================================
    /** Asks the plug-in whether it accepts a main-bus layout, without changing it.
        [message thread, while not prepared] */
    bool acceptsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output) const;

    /** Changes the main-bus layout; releases the plug-in's resources first, so prepare again
        afterwards. [message thread] Returns false, leaving the layout as it was, when refused. */
    bool setLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);

    /** Prepares for processing blocks of up to maxBlockSize samples. [message thread] */
    void prepare (double sampleRate, int maxBlockSize);

    /** Ends processing; prepare() starts it again. [message thread] */
    void release();

    bool isPrepared() const noexcept { return prepared; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    /** The latency the plug-in reports, in samples at the prepared rate, asked of the module
        itself: JUCE's own figure lags until the message loop has delivered the plug-in's
        change notice. [message thread] */
    int getLatencySamples() const;

    //==============================================================================
    /** Processes one block in place: input channels in, output channels out. The buffer needs
        the larger of the input and output channel counts and at most getMaxBlockSize() samples.
        [audio thread, after prepare] */
    void process (juce::AudioBuffer<float>& buffer);

    /** Runs a whole input through the plug-in in blocks of blockSize samples (at most the
        prepared size) and returns the output, as long as the input. Input channels beyond
        those given repeat the last one. [after prepare] */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int blockSize);

    //==============================================================================
    /** Processes one block as a host that, whatever arrangement it set on the main buses
        (setLayout), passes channel counts of its own on them, straight to the module's audio
        processor: Ardour 7.3 passes the counts the buses had when it created the instance (one
        input, two outputs) after setting a mono output on a mono track. The block hands over
        the input's and the output's channels as they are, in separate buffers, with no
        parameter changes or transport. [audio thread, after prepare] Returns false when the
        module refused the block or has no audio processor. */
    bool processPassing (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples);

    /** render() through processPassing: inputChannels channels in (input channels beyond those
        given repeat the last one), outputChannels out, each output block filled with 0.5 before
        the module sees it, as a host's buffer holds what came before. [after prepare] Returns
        nothing when the module refused a block. */
    std::optional<juce::AudioBuffer<float>> renderPassing (const juce::AudioBuffer<float>& input, int blockSize, int inputChannels, int outputChannels);

    //==============================================================================
    /** The host's state block of the instance (component and controller state). [any thread] */
    juce::MemoryBlock saveState();

    /** Restores a block written by saveState(), possibly by another instance. [any thread] */
    void restoreState (const juce::MemoryBlock& state);

    /** Hands the module's component a state stream as it is, as a DAW restoring a session
        does: no host block around it, no check of its contents. [message thread] Returns
        false when the module refused it or has no component. */
    bool restoreComponentState (const juce::MemoryBlock& stream);

    /** The component's state stream carried inside a host state block: the plug-in's own
        state and the wrapper's trailer. Empty when the block holds none. */
    static juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);

    /** The plug-in's own state document carried inside a host state block, or null. */
    static std::unique_ptr<juce::XmlElement> pluginDocument (const juce::MemoryBlock& hostState);

    //==============================================================================
    /** A readable report: factory classes, description, buses and the layouts accepted,
        parameters, and latency and tail at the given rate and block size. Leaves the session
        prepared at that rate and size. [message thread] */
    juce::String describe (double sampleRate, int blockSize);

private:
    HostSession (const juce::File& bundleIn, const juce::PluginDescription& descriptionIn, std::unique_ptr<juce::AudioPluginInstance> pluginIn);

    /** The module's own component, owned by the plug-in instance, or null. */
    Steinberg::Vst::IComponent* moduleComponent() const;

    /** The module's own audio processor with a reference for the caller, or null. */
    Steinberg::Vst::IAudioProcessor* moduleProcessor() const;

    juce::File bundle;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> renderBlock;
    Steinberg::Vst::IAudioProcessor* passingProcessor = nullptr; // a reference of our own
    std::array<float*, 8> passingInputs {}, passingOutputs {};
    bool prepared = false;
    int maxBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (HostSession)
};

/** Formats a number with up to four decimals and no trailing zeros: 12, -51.5, 0.171. */
juce::String formatNumber (double value);
} // namespace tovhost
