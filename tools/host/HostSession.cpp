/*
 * Loads one VST3 bundle as a plug-in instance and lets the caller set its parameters and bus
 * layout, run audio through it, move its state in and out, and print a text description of it. A
 * session starts with open, then an optional setLayout, then prepare, which sizes the buffers that
 * rendering relies on; setLayout and release both end the prepared state. Audio has two routes:
 * render goes through JUCE's hosting class, while renderPassing hands buffers straight to the
 * module's own IAudioProcessor, which prepare fetches and the destructor lets go. State likewise
 * exists in two forms, JUCE's host block and the component stream inside it.
 */
#include "tools/host/HostSession.h"
#include "tools/host/Vst3Factory.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <cmath>

namespace tovhost
{
namespace
{
    juce::String layoutName (const juce::AudioChannelSet& set)
    {
        if (set.isDisabled())
            return "disabled";
        if (set == juce::AudioChannelSet::mono())
            return "mono";
        if (set == juce::AudioChannelSet::stereo())
            return "stereo";
        return set.getDescription();
    }

    // Pads but does not cut: text longer than the width stays whole, and the extra space still
    // parts it from the next column.
    juce::String padded (const juce::String& text, int width)
    {
        return text.paddedRight (' ', width) + " ";
    }

    // Starts from the processor's current layout, so buses after the first keep what they have
    // now. A side without buses ignores the set passed for it, so asking for a stereo input on a
    // plug-in with no input bus changes nothing.
    juce::AudioProcessor::BusesLayout mainBusLayout (const juce::AudioProcessor& processor,
                                                     const juce::AudioChannelSet& input,
                                                     const juce::AudioChannelSet& output)
    {
        auto layout = processor.getBusesLayout();

        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = input;
        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = output;

        return layout;
    }
} // namespace

// Prints up to four decimals without trailing zeros: 0.25 becomes "0.2500" and then "0.25", and
// 48000 becomes "48000.0000" and then "48000".
juce::String formatNumber (double value)
{
    if (! std::isfinite (value))
        return juce::String (value);

    auto text = juce::String (value, 4);

    // Zeros may go only when there is a decimal point; without this test "100" would shrink to
    // "1".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    // A tiny negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0", which is shown
    // as plain zero.
    return text == "-0" ? juce::String ("0") : text;
}

//==============================================================================
HostSession::HostSession (const juce::File& bundleIn, const juce::PluginDescription& descriptionIn, std::unique_ptr<juce::AudioPluginInstance> pluginIn)
    : bundle (bundleIn)
    , description (descriptionIn)
    , plugin (std::move (pluginIn))
{
    // Reserves event storage up front, so a plug-in that adds a few MIDI events during process
    // does not force an allocation there.
    midi.ensureSize (256);
}

HostSession::~HostSession()
{
    // The reference taken in prepare must be given back while the plug-in still exists; the plugin
    // member is destroyed only after this body has run.
    if (passingProcessor != nullptr)
        passingProcessor->release();

    if (plugin != nullptr)
        plugin->releaseResources();
}

// Returns nullptr and fills message on failure. The path is tested before JUCE's scan, because an
// empty scan result alone could not tell a missing path from a wrong kind of file or a module that
// does not load.
std::unique_ptr<HostSession> HostSession::open (const juce::File& bundle, juce::String& message)
{
    if (! bundle.exists())
    {
        message = "No such plug-in: " + bundle.getFullPathName() + ".";
        return nullptr;
    }

    if (! bundle.isDirectory() || ! bundle.hasFileExtension ("vst3"))
    {
        message = bundle.getFullPathName() + " is not a VST3 bundle (a folder whose name ends in .vst3).";
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        // JUCE's scan says nothing about why; our own loader keeps the loader's reason.
        juce::String reason;
        // A readable factory here means that the module loaded but offered no audio effect, so the
        // message says that instead of giving a loader error.
        if (readVst3Factory (bundle, reason))
            message = "No audio effect class could be read from " + bundle.getFullPathName() + ".";
        else
            message = reason;

        return nullptr;
    }

    // A bundle that holds several plug-in types is hosted by the first one found.
    const auto& chosen = *found.getFirst();
    juce::String error;
    // The rate and block size here are just starting values for the new instance; prepare sets the
    // ones used for audio.
    auto instance = format.createInstanceFromDescription (chosen, 48000.0, 512, error);

    if (instance == nullptr)
    {
        message = "Could not create an instance of " + chosen.name + " from " + bundle.getFullPathName() + (error.isNotEmpty() ? ": " + error : juce::String ("."));
        return nullptr;
    }

    return std::unique_ptr<HostSession> (new HostSession (bundle, chosen, std::move (instance)));
}

//==============================================================================
juce::uint32 HostSession::vst3ParamIdFor (const juce::String& parameterId)
{
    // JUCE's wrapper hashes the string ID and clears the top bit (some hosts reject negative IDs).
    return static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu;
}

// Accepts either the ID string the hosted parameter reports or a plug-in's own string ID, whose
// hash is compared as decimal text. For example "ab" hashes to 97 * 31 + 98 = 3105, so it finds a
// parameter reported as "3105". The first match wins, and nullptr means there is none.
juce::AudioProcessorParameter* HostSession::findParameter (const juce::String& id) const
{
    const auto hashed = juce::String (vst3ParamIdFor (id));

    for (auto* parameter : plugin->getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == id || withId->getParameterID() == hashed)
                return parameter;

    return nullptr;
}

// JUCE reports its default step count, a huge number, for a parameter without discrete steps. Code
// that loops over steps must ask this first, or it would try to walk that whole count.
bool HostSession::isContinuous (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps();
}

// Asks the parameter for its text at evenly spaced positions: three steps are read at 0, 0.5 and
// 1. An empty result means continuous, and describe relies on that to tell the two kinds apart.
juce::StringArray HostSession::itemNames (const juce::AudioProcessorParameter& parameter)
{
    juce::StringArray items;

    if (isContinuous (parameter))
        return items;

    // At least two steps keeps the divisor steps - 1 from being zero, here and in
    // normalisedFromText, which counts these items.
    const auto steps = juce::jmax (2, parameter.getNumSteps());

    for (int i = 0; i < steps; ++i)
        items.add (parameter.getText ((float) i / (float) (steps - 1), 1024));

    return items;
}

// Turns a normalised value into the parameter's own units, or into an item index when it has
// discrete steps.
double HostSession::plainValue (const juce::AudioProcessorParameter& parameter, float normalised)
{
    if (isContinuous (parameter))
    {
        // The shown text is rounded, so it only brackets the value: the plug-in's own parse
        // of a number is exact, and monotonic, so bisect on it between the range's ends.
        auto low = parameter.getText (0.0f, 1024).getDoubleValue();
        auto high = parameter.getText (1.0f, 1024).getDoubleValue();
        // The ends need no search, as their text was just read. A range whose texts do not rise,
        // including one whose ends are words that both read as 0, cannot be bisected, so it falls
        // back to the number in the shown text.
        if (normalised <= 0.0f || normalised >= 1.0f || ! (low < high))
            return parameter.getText (normalised, 1024).getDoubleValue();

        // Stops once the bracket is tiny relative to its values, with 60 halvings as the limit.
        // For a linear 0 to 100 range near 50 the tolerance is about 1e-7, which takes some 30
        // rounds.
        for (int i = 0; i < 60 && high - low > 1.0e-9 * (std::abs (low) + std::abs (high) + 1.0); ++i)
        {
            const auto middle = 0.5 * (low + high);
            // Keeps low below the target and high at or above it. On a linear 0 to 100 range with
            // a target of 0.25, the middle 50 parses to 0.5 and becomes high, 25 parses to 0.25
            // and becomes high too, and then low climbs towards 25.
            if (parameter.getValueForText (juce::String (middle, 9)) < normalised)
                low = middle;
            else
                high = middle;
        }
        return 0.5 * (low + high);
    }

    const auto steps = juce::jmax (2, parameter.getNumSteps());
    // Rounding absorbs float error: with four steps, 0.333 * 3 = 0.999 still gives index 1.
    return (double) juce::roundToInt (normalised * (float) (steps - 1));
}

// The reverse of plainValue for typed text: a number in the parameter's units if it is continuous,
// otherwise an item's index or name. Returns an empty optional and sets message when the text fits
// neither.
std::optional<float> HostSession::normalisedFromText (const juce::AudioProcessorParameter& parameter,
                                                      const juce::String& text,
                                                      juce::String& message)
{
    const auto trimmed = text.trim();
    const auto name = parameter.getName (64);

    if (isContinuous (parameter))
    {
        char* end = nullptr;
        const auto number = std::strtod (trimmed.toRawUTF8(), &end);

        // The whole text must be a number, so "3 dB" is refused at the space rather than read as
        // 3. Empty text needs its own test because parsing it also stops at the terminator, and
        // the finite test turns away "inf" and "nan", which strtod accepts.
        if (trimmed.isEmpty() || end == nullptr || *end != 0 || ! std::isfinite (number))
        {
            message = "\"" + text + "\" is not a number; " + name + " takes a value in " + parameter.getLabel() + (parameter.getLabel().isEmpty() ? "its own units." : ".");
            return {};
        }

        // The plug-in's own text conversion maps (and clamps) the number onto its range.
        return parameter.getValueForText (trimmed);
    }

    const auto items = itemNames (parameter);
    const auto steps = items.size();

    // An index takes precedence over an item name made of digits: with items "2", "4" and "8", the
    // text "2" selects the third item, "8".
    if (trimmed.containsOnly ("0123456789") && trimmed.isNotEmpty())
    {
        const auto index = trimmed.getIntValue();

        // An index past the end is not refused yet, since it may still be the name of an item,
        // such as "44100".
        if (index < steps)
            return (float) index / (float) (steps - 1);
    }

    for (int i = 0; i < steps; ++i)
        if (items[i].equalsIgnoreCase (trimmed))
            return (float) i / (float) (steps - 1);

    message = "\"" + text + "\" is not a value of " + name + ": give an index 0 to " + juce::String (steps - 1) + " or one of " + items.joinIntoString (", ") + ".";
    return {};
}

// On failure returns false with message set and leaves the parameter as it was. With
// valueIsNormalised the number is used directly as a 0 to 1 position; otherwise normalisedFromText
// interprets the text.
bool HostSession::setParameter (const juce::String& id, const juce::String& value, bool valueIsNormalised, juce::String& message)
{
    auto* parameter = findParameter (id);

    if (parameter == nullptr)
    {
        message = "The plug-in has no parameter \"" + id + "\".";
        return false;
    }

    std::optional<float> normalised;

    if (valueIsNormalised)
    {
        char* end = nullptr;
        const auto number = std::strtod (value.trim().toRawUTF8(), &end);

        if (value.trim().isEmpty() || *end != 0 || ! (number >= 0.0 && number <= 1.0))
        {
            message = "\"" + value + "\" is not a normalised value (0 to 1) for " + id + ".";
            return false;
        }

        normalised = (float) number;
    }
    else
    {
        normalised = normalisedFromText (*parameter, value, message);

        if (! normalised)
            return false;
    }

    parameter->setValue (*normalised);
    return true;
}

//==============================================================================
juce::AudioProcessorParameter* HostSession::getHostBypassParameter() const
{
    return plugin->getBypassParameter();
}

// Does nothing when the plug-in has no bypass parameter; getHostBypassParameter tells a caller
// whether there is one.
void HostSession::setHostBypass (bool shouldBypass)
{
    if (auto* bypass = getHostBypassParameter())
        bypass->setValue (shouldBypass ? 1.0f : 0.0f);
}

//==============================================================================
bool HostSession::acceptsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output) const
{
    return plugin->checkBusesLayoutSupported (mainBusLayout (*plugin, input, output));
}

// A layout may be changed only while the plug-in is not prepared, so this releases first. The
// session stays released even when the layout is refused, and prepare must be called again before
// rendering.
bool HostSession::setLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    release();
    return plugin->setBusesLayout (mainBusLayout (*plugin, input, output));
}

void HostSession::prepare (double sampleRate, int maxBlockSizeIn)
{
    // Stored before the calls below because they use it, and render and renderPassing later clamp
    // their block size to it.
    maxBlockSize = juce::jmax (1, maxBlockSizeIn);
    plugin->setPlayHead (nullptr);
    plugin->prepareToPlay (sampleRate, maxBlockSize);
    // JUCE processes in place, so one buffer must hold the larger of the two channel counts: mono
    // in and stereo out needs two channels.
    renderBlock.setSize (juce::jmax (1, getNumInputChannels(), getNumOutputChannels()), maxBlockSize);

    // Fetched here, off the audio thread, for processPassing.
    if (passingProcessor == nullptr)
        passingProcessor = moduleProcessor();

    prepared = true;
}

// A second call does nothing, because prepared is already false. The module interface held in
// passingProcessor is kept, so a later prepare does not fetch it again.
void HostSession::release()
{
    if (prepared)
        plugin->releaseResources();

    prepared = false;
}

int HostSession::getNumInputChannels() const
{
    return plugin->getTotalNumInputChannels();
}

int HostSession::getNumOutputChannels() const
{
    return plugin->getTotalNumOutputChannels();
}

// JUCE hands out the module's component through a visitor, called back during getExtensions. The
// pointer stays null if the plug-in makes no VST3 callback. It is borrowed: the callers here do
// not release it.
Steinberg::Vst::IComponent* HostSession::moduleComponent() const
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    plugin->getExtensions (finder);
    return finder.component;
}

// A successful queryInterface adds a reference that the caller must release. getLatencySamples
// does so at once, while prepare keeps its reference until the destructor.
Steinberg::Vst::IAudioProcessor* HostSession::moduleProcessor() const
{
    auto* component = moduleComponent();
    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    if (component == nullptr
        || component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk)
        return nullptr;

    return processor;
}

int HostSession::getLatencySamples() const
{
    // A plug-in learns its latency when it is activated, after JUCE's hosting code has already
    // read it; the change notice comes later through the message loop. Ask the module itself.
    auto* processor = moduleProcessor();

    // Without direct access to the module, the value JUCE has stored is the best available.
    if (processor == nullptr)
        return plugin->getLatencySamples();

    const auto latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}

//==============================================================================
void HostSession::process (juce::AudioBuffer<float>& buffer)
{
    // The same MIDI buffer serves as input and output, so events the plug-in emitted in the last
    // block would otherwise be fed back to it in this one.
    midi.clear();
    plugin->processBlock (buffer, midi);
}

// Runs the input through in blocks, the last one shorter if needed: 1000 samples at 512 become 512
// and 488. The result is as long as the input and is not shifted for latency, so a delayed signal
// starts late and its end is cut off.
juce::AudioBuffer<float> HostSession::render (const juce::AudioBuffer<float>& input, int blockSize)
{
    jassert (prepared && blockSize >= 1 && blockSize <= maxBlockSize);
    // The assertion disappears in release builds, so the clamp is what keeps a block within the
    // size given to prepare.
    blockSize = juce::jlimit (1, maxBlockSize, blockSize);

    const auto numIn = getNumInputChannels();
    const auto numOut = getNumOutputChannels();
    const auto length = input.getNumSamples();
    const auto channels = juce::jmax (1, numIn, numOut);

    juce::AudioBuffer<float> output (juce::jmax (1, numOut), length);
    output.clear();

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);
        // The last argument reuses the memory allocated in prepare, so a short final block only
        // changes the reported length.
        renderBlock.setSize (channels, n, false, false, true);
        // Output channels beyond the inputs start silent rather than holding the previous block,
        // and an input without channels is rendered as silence.
        renderBlock.clear();

        // When the input has fewer channels than the plug-in, its last channel is repeated: a mono
        // input feeds both sides of a stereo plug-in. Surplus input channels are ignored.
        for (int ch = 0; ch < numIn && input.getNumChannels() > 0; ++ch)
            renderBlock.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);

        process (renderBlock);

        for (int ch = 0; ch < numOut; ++ch)
            output.copyFrom (ch, start, renderBlock, ch, 0, n);
    }

    return output;
}

//==============================================================================
bool HostSession::processPassing (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples)
{
    jassert (prepared && numSamples <= maxBlockSize && numSamples <= input.getNumSamples() && numSamples <= output.getNumSamples());

    // The interface may be missing even after prepare, when the plug-in gave no component or the
    // query failed.
    if (passingProcessor == nullptr)
        return false;

    // The channel counts come from the caller's buffers, not from the plug-in's layout, so a
    // caller can pass a count that differs from the layout in force. The pointer arrays set the
    // upper limit.
    const auto inputs = juce::jmin (input.getNumChannels(), (int) passingInputs.size());
    const auto outputs = juce::jmin (output.getNumChannels(), (int) passingOutputs.size());

    // Inputs and outputs in separate buffers. Ardour processes in place, with any extra output
    // in a scratch buffer of its own; the wrapper copies the input in first either way.
    for (int ch = 0; ch < inputs; ++ch)
        passingInputs[(size_t) ch] = const_cast<float*> (input.getReadPointer (ch));
    for (int ch = 0; ch < outputs; ++ch)
        passingOutputs[(size_t) ch] = output.getWritePointer (ch);

    Steinberg::Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = inputs;
    inputBus.channelBuffers32 = passingInputs.data();
    outputBus.numChannels = outputs;
    outputBus.channelBuffers32 = passingOutputs.data();

    // Zero initialisation leaves the parameter changes, events and process context null, so the
    // module receives audio alone by this route.
    Steinberg::Vst::ProcessData data {};
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = numSamples;
    // With no channels the bus count is zero, rather than one bus with zero channels.
    data.numInputs = inputs > 0 ? 1 : 0;
    data.numOutputs = outputs > 0 ? 1 : 0;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    return passingProcessor->process (data) == Steinberg::kResultOk;
}

// Works in blocks like render, but takes the channel counts from the caller. One failing block
// discards the whole result. An input of zero length returns an empty buffer without calling the
// module.
std::optional<juce::AudioBuffer<float>> HostSession::renderPassing (const juce::AudioBuffer<float>& input, int blockSize, int inputChannels, int outputChannels)
{
    jassert (prepared && blockSize >= 1 && blockSize <= maxBlockSize);
    blockSize = juce::jlimit (1, maxBlockSize, blockSize);
    inputChannels = juce::jlimit (0, (int) passingInputs.size(), inputChannels);
    outputChannels = juce::jlimit (0, (int) passingOutputs.size(), outputChannels);

    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> output (outputChannels, length);
    juce::AudioBuffer<float> inBlock (inputChannels, maxBlockSize), outBlock (outputChannels, maxBlockSize);
    output.clear();

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);

        for (int ch = 0; ch < inputChannels && input.getNumChannels() > 0; ++ch)
            inBlock.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);

        // A host's buffers hold whatever came before; a module that leaves a channel alone shows.
        for (int ch = 0; ch < outputChannels; ++ch)
            juce::FloatVectorOperations::fill (outBlock.getWritePointer (ch), 0.5f, n);

        if (! processPassing (inBlock, outBlock, n))
            return std::nullopt;

        // A channel the module did not write arrives here as a constant 0.5, which makes it
        // visible in the result.
        for (int ch = 0; ch < outputChannels; ++ch)
            output.copyFrom (ch, start, outBlock, ch, 0, n);
    }

    return output;
}

//==============================================================================
juce::MemoryBlock HostSession::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

// Takes the host block that saveState produces; a bare component stream belongs in
// restoreComponentState.
void HostSession::restoreState (const juce::MemoryBlock& state)
{
    plugin->setStateInformation (state.getData(), (int) state.getSize());
}

// Sends the stream to the component alone and does not pass it to the plug-in's edit controller.
// Returns false if there is no component or if it rejects the data.
bool HostSession::restoreComponentState (const juce::MemoryBlock& stream)
{
    auto* component = moduleComponent();

    if (component == nullptr)
        return false;

    // Wraps the block's bytes without copying them; the module copies what it reads.
    Steinberg::MemoryStream source (const_cast<void*> (stream.getData()), (Steinberg::TSize) stream.getSize());
    return component->setState (&source) == Steinberg::kResultTrue;
}

juce::MemoryBlock HostSession::componentState (const juce::MemoryBlock& hostState)
{
    // The host block wraps the component's stream in base64.
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock stream;

    // A block that is not JUCE's XML, has no component entry or fails to decode gives an empty
    // block, which pluginDocument treats as having no document.
    if (component == nullptr || ! stream.fromBase64Encoding (component->getAllSubText()))
        return {};

    return stream;
}

std::unique_ptr<juce::XmlElement> HostSession::pluginDocument (const juce::MemoryBlock& hostState)
{
    // JUCE's wrapper writes the plug-in's own binary XML at the start of the component's
    // stream and its private data after it.
    const auto stream = componentState (hostState);

    if (stream.isEmpty())
        return nullptr;

    // The binary XML header records the text's length, so the private data that follows is not
    // parsed. Returns null if the stream does not begin with such a header.
    return juce::AudioProcessor::getXmlFromBinary (stream.getData(), (int) stream.getSize());
}

//==============================================================================
juce::String HostSession::describe (double sampleRate, int blockSize)
{
    juce::StringArray lines;

    lines.add ("Bundle: " + bundle.getFullPathName());
    lines.add ("Module: " + vst3ModuleFile (bundle).getFullPathName());

    juce::String factoryMessage;
    // An unreadable factory does not end the description; its reason is printed in place of the
    // class list.
    if (const auto factory = readVst3Factory (bundle, factoryMessage))
    {
        lines.add ("Factory: vendor \"" + factory->vendor + "\", url \"" + factory->url + "\", email \"" + factory->email + "\", " + juce::String ((int) factory->classes.size()) + " classes");

        for (size_t i = 0; i < factory->classes.size(); ++i)
        {
            const auto& entry = factory->classes[i];
            const auto cardinality = entry.cardinality == 0x7fffffff ? juce::String ("many instances")
                                                                     : juce::String (entry.cardinality) + " instance(s)";
            lines.add ("  class " + juce::String ((int) i) + ": \"" + entry.category + "\" \"" + entry.name + "\" " + entry.subCategories + ", version " + entry.version + ", vendor \"" + entry.vendor + "\", " + entry.sdkVersion + ", " + cardinality + ", ID " + entry.classIdHex());
        }
    }
    else
    {
        lines.add ("Factory: " + factoryMessage);
    }

    lines.add ("Plug-in: " + description.name + " " + description.version + " by " + description.manufacturerName);
    lines.add ("  category " + description.category + ", format " + description.pluginFormatName + ", identifier " + description.createIdentifierString());
    lines.add ("  channels " + juce::String (description.numInputChannels) + " in, " + juce::String (description.numOutputChannels) + " out; MIDI in " + (plugin->acceptsMidi() ? "yes" : "no") + ", MIDI out " + (plugin->producesMidi() ? "yes" : "no"));

    lines.add ("Buses:");
    for (const auto isInput : { true, false })
    {
        for (int i = 0; i < plugin->getBusCount (isInput); ++i)
        {
            const auto* bus = plugin->getBus (isInput, i);
            // The layout and channel count are current, but the enabled state is the default one,
            // so a bus that is switched off now can show as disabled with 0 channels and still be
            // enabled by default.
            lines.add (juce::String ("  ") + (isInput ? "input " : "output ") + juce::String (i) + " \"" + bus->getName() + "\": " + layoutName (bus->getCurrentLayout()) + " (" + juce::String (bus->getNumberOfChannels()) + (bus->getNumberOfChannels() == 1 ? " channel), " : " channels), ") + (bus->isEnabledByDefault() ? "enabled" : "disabled") + " by default");
        }
    }

    // Layouts are probed while the plug-in is released. A session that was prepared before
    // describe therefore loses its old settings and ends with the ones passed in.
    release();

    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> probes[] = {
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo() },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1() },
    };

    juce::StringArray accepted;
    for (const auto& [input, output] : probes)
        accepted.add (layoutName (input) + "-" + layoutName (output) + (acceptsLayout (input, output) ? " yes" : " no"));

    lines.add ("Main-bus layouts the wrapper accepts: " + accepted.joinIntoString (", "));

    const auto& parameters = plugin->getParameters();
    lines.add ("Parameters (" + juce::String (parameters.size()) + "):");
    // These widths must match those of the parameter rows below, or the headings drift from their
    // columns.
    lines.add ("  " + padded ("index", 5) + padded ("VST3 ID", 11) + padded ("name", 22) + padded ("range or items", 30) + padded ("default", 10) + "label");

    for (auto* parameter : parameters)
    {
        const auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        const auto items = itemNames (*parameter);
        const auto range = items.isEmpty() ? formatNumber (plainValue (*parameter, 0.0f)) + " to " + formatNumber (plainValue (*parameter, 1.0f))
                                           : items.joinIntoString ("|");
        const auto defaultValue = parameter->getDefaultValue();
        // For a stepped parameter plainValue gives an item index: with three items, a default of
        // 0.5 becomes 1 and shows the second name.
        const auto defaultText = items.isEmpty() ? formatNumber (plainValue (*parameter, defaultValue))
                                                 : items[(int) plainValue (*parameter, defaultValue)];

        juce::String notes;
        if (parameter == plugin->getBypassParameter())
            notes << "  (the wrapper's host bypass)";
        if (! parameter->isAutomatable())
            notes << "  (not automatable)";

        lines.add ("  " + padded (juce::String (parameter->getParameterIndex()), 5) + padded (withId != nullptr ? withId->getParameterID() : juce::String(), 11) + padded (parameter->getName (64), 22) + padded (range, 30) + padded (defaultText, 10) + parameter->getLabel() + notes);
    }

    // Must come before the latency line, since the plug-in may settle its latency only when
    // activated. The session is left prepared at this rate and block size.
    prepare (sampleRate, blockSize);
    lines.add ("Latency: " + juce::String (getLatencySamples()) + " samples at " + formatNumber (sampleRate) + " Hz (blocks of " + juce::String (blockSize) + ")");
    lines.add ("Tail: " + formatNumber (plugin->getTailLengthSeconds()) + " s");

    return lines.joinIntoString ("\n") + "\n";
}
} // namespace tovhost
