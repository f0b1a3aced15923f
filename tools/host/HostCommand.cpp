/*
 * Turns a command line into one host action and an exit code. runHostCommand has parse fill an
 * Options, then calls the run function of the chosen command, which does the work and reports
 * progress on out. Failures travel back as an optional CommandError, where empty means success,
 * and runHostCommand prints the message and returns the code. The render and state commands share
 * the helpers that load a state, apply settings and save a state, called in that order so that a
 * setting overrides the loaded state.
 */
#include "tools/host/HostCommand.h"
#include "tools/host/GuitarClip.h"
#include "tools/host/HostSession.h"
#include "tools/host/UiDriver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace tovhost
{
namespace
{
    // One --set or --set-normalised. The value stays text because it may be a number or an item
    // name, which setParameter sorts out later.
    struct Setting
    {
        juce::String id;
        juce::String value;
        bool normalised = false;
    };

    // What parse learns from the arguments. The optionals keep "not given" apart from a value,
    // since the fallback can depend on the command: a missing sampleRate means 48000, but in
    // render with an input file it means the file's rate.
    struct Options
    {
        juce::String command;
        juce::StringArray positional;
        std::optional<juce::File> input;
        std::optional<double> sampleRate;
        int blockSize = 512;
        juce::String layout;
        std::optional<std::pair<int, int>> passChannels;
        std::vector<Setting> settings;
        bool hostBypass = false;
        std::optional<juce::File> loadState;
        std::optional<juce::File> saveState;
        juce::uint32 seed = 1;
        std::optional<juce::Rectangle<int>> editorSize;
        std::optional<juce::File> script;
        std::optional<juce::String> scriptText;
        // A default-constructed File stands for "not given"; runUi then uses the working folder.
        juce::File snapshotDir;
        std::optional<double> inputToneHz;
    };

    // A failure on its way to runHostCommand, which returns code as the exit code and prints
    // message after the program's name.
    struct CommandError
    {
        int code;
        juce::String message;
    };

    // Accepts text only when strtod consumes all of it and the result is finite. " 12.5 " gives
    // 12.5, while "12dB", "inf" and "1e999" give nothing.
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        char* end = nullptr;
        const auto value = std::strtod (trimmed.toRawUTF8(), &end);

        // The empty check is needed because strtod leaves end at the terminator for empty text,
        // which would otherwise pass as 0.
        if (trimmed.isEmpty() || end == nullptr || *end != 0 || ! std::isfinite (value))
            return {};

        return value;
    }

    // getChildFile returns an absolute path as it is, so relative and absolute arguments both
    // work.
    juce::File resolvePath (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** The commands and the options each takes. */
    const std::map<juce::String, juce::StringArray>& commandOptions()
    {
        // parse consults this table before it looks at an option's meaning, so a new option needs
        // an entry here for each command that takes it, and a branch in parse.
        static const std::map<juce::String, juce::StringArray> options {
            { "info", { "--rate", "--block" } },
            { "render", { "--input", "--rate", "--block", "--layout", "--pass-channels", "--set", "--set-normalised", "--host-bypass", "--load-state", "--save-state", "--seed" } },
            { "state", { "--rate", "--block", "--set", "--set-normalised", "--load-state", "--save-state" } },
            { "clip", { "--rate", "--seed" } },
            { "ui", { "--size", "--script", "--script-text", "--snapshots", "--rate", "--block", "--input-tone" } },
        };
        return options;
    }

    // Render takes a bundle and an output file; the others take a bundle or, for clip, an output
    // file. The wording of the count error in parse must agree with these numbers.
    int positionalCount (const juce::String& command)
    {
        return command == "render" ? 2 : 1;
    }

    // Fills options from args and stops at the first argument it refuses, leaving options partly
    // filled. The command must come first; after it, options and plain arguments may mix freely.
    // When an option is repeated the last value wins, except for the two --set forms, which
    // accumulate in order.
    std::optional<CommandError> parse (const juce::StringArray& args, Options& options)
    {
        const auto bad = [] (const juce::String& message) { return CommandError { exitBadArguments, message }; };

        if (args.isEmpty())
            return bad ("No command given.");

        options.command = args[0];

        const auto command = commandOptions().find (options.command);

        // Both calls return the same static map, so the two iterators can be compared.
        if (command == commandOptions().end())
            return bad ("Unknown command \"" + options.command + "\".");

        for (int i = 1; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (! arg.startsWith ("--"))
            {
                options.positional.add (arg);
                continue;
            }

            if (! command->second.contains (arg))
                return bad ("The option " + arg + " does not apply to \"" + options.command + "\".");

            // The one option without a value, so it is handled before the check that a value
            // follows.
            if (arg == "--host-bypass")
            {
                options.hostBypass = true;
                continue;
            }

            if (i + 1 >= args.size())
                return bad ("The option " + arg + " needs a value.");

            // The increment steps over the value, so the loop does not read it as an argument of
            // its own. A value may therefore begin with two dashes: "--input --rate" names a file
            // called "--rate".
            const auto value = args[++i];

            if (arg == "--input")
                options.input = resolvePath (value);
            else if (arg == "--load-state")
                options.loadState = resolvePath (value);
            else if (arg == "--save-state")
                options.saveState = resolvePath (value);
            else if (arg == "--layout")
                options.layout = value;
            else if (arg == "--pass-channels")
            {
                // Without a dash, in is the whole text and outs is empty, which count refuses.
                // "1-2" gives 1 and 2, and "0-2" is accepted; "2-0" fails the minimum of one
                // output, and "1-10" or "1-2-3" fail because the second part is longer than one
                // digit.
                const auto in = value.upToFirstOccurrenceOf ("-", false, false);
                const auto outs = value.fromFirstOccurrenceOf ("-", false, false);
                // Uses -1 for unusable text, because 0 is a valid number of inputs.
                const auto count = [] (const juce::String& text)
                { return text.length() == 1 && text.containsOnly ("012345678") ? text.getIntValue() : -1; };
                if (count (in) < 0 || count (outs) < 1)
                    return bad ("--pass-channels takes IN-OUT channel counts, 0 to 8 in and 1 to 8 out (e.g. 1-2), not \"" + value + "\".");
                options.passChannels = std::make_pair (count (in), count (outs));
            }
            else if (arg == "--script")
                options.script = resolvePath (value);
            else if (arg == "--script-text")
                options.scriptText = value;
            else if (arg == "--snapshots")
                options.snapshotDir = resolvePath (value);
            else if (arg == "--size")
            {
                const auto width = value.upToFirstOccurrenceOf ("x", false, false);
                const auto height = value.fromFirstOccurrenceOf ("x", false, false);
                // containsOnly is true for an empty string, hence the separate isEmpty tests. The
                // limit of five digits keeps getIntValue far from overflow, with 99999 as the
                // largest side.
                if (! width.containsOnly ("0123456789") || ! height.containsOnly ("0123456789") || width.isEmpty() || height.isEmpty() || width.length() > 5 || height.length() > 5 || width.getIntValue() < 1 || height.getIntValue() < 1)
                    return bad ("The size must be WIDTHxHEIGHT in pixels (e.g. 1064x588), not \"" + value + "\".");
                options.editorSize = juce::Rectangle<int> (width.getIntValue(), height.getIntValue());
            }
            else if (arg == "--rate")
            {
                const auto rate = parseNumber (value);
                if (! rate || *rate < 1000.0 || *rate > 1.0e6)
                    return bad ("The sample rate must be a number of hertz from 1000 to 1000000, not \"" + value + "\".");
                options.sampleRate = *rate;
            }
            else if (arg == "--block")
            {
                const auto block = parseNumber (value);
                // Comparing with floor refuses fractions but not notation: "512.5" fails, while
                // "5.12e2" is 512. The range is checked before the cast to int below.
                if (! block || *block < 1.0 || *block > 65536.0 || std::floor (*block) != *block)
                    return bad ("The block size must be a whole number from 1 to 65536, not \"" + value + "\".");
                options.blockSize = (int) *block;
            }
            else if (arg == "--input-tone")
            {
                const auto hz = parseNumber (value);
                if (! hz || *hz < 1.0 || *hz > 20000.0)
                    return bad ("The input tone must be a number of hertz from 1 to 20000, not \"" + value + "\".");
                options.inputToneHz = *hz;
            }
            else if (arg == "--seed")
            {
                const auto seed = parseNumber (value);
                // A double holds every whole number up to 4294967295 exactly, so the seed survives
                // parseNumber unrounded and the cast to 32 bits stays in range.
                if (! seed || *seed < 0.0 || *seed > 4294967295.0 || std::floor (*seed) != *seed)
                    return bad ("The seed must be a whole number from 0 to 4294967295, not \"" + value + "\".");
                options.seed = (juce::uint32) *seed;
            }
            else if (arg == "--set" || arg == "--set-normalised")
            {
                // Splits at the first equals sign, so the value may contain more of them or be
                // empty. A missing sign (-1) and an empty ID (0) are both refused by the test
                // below. The ID is trimmed here; the value is passed on as typed.
                const auto equals = value.indexOfChar ('=');
                if (equals <= 0)
                    return bad ("The option " + arg + " takes ID=VALUE, not \"" + value + "\".");
                options.settings.push_back ({ value.substring (0, equals).trim(), value.substring (equals + 1), arg == "--set-normalised" });
            }
        }

        // Checked after the loop because plain arguments may stand before, between or after the
        // options.
        if (options.positional.size() != positionalCount (options.command))
            return bad ("\"" + options.command + "\" takes " + (options.command == "render" ? "a bundle and an output file" : options.command == "clip" ? "an output file"
                                                                                                                                                        : "a bundle") +
                        "; got " + juce::String (options.positional.size()) + " plain arguments.");

        // Equal has_value results mean that both or neither were given, so one comparison refuses
        // both cases and runUi can count on exactly one source.
        if (options.command == "ui" && options.script.has_value() == options.scriptText.has_value())
            return bad ("\"ui\" takes a script: --script FILE or --script-text TEXT, one of them.");

        return {};
    }

    // Reads names such as "mono-stereo" into an input and an output set. The names are
    // case-sensitive, and "mono" alone fails because the part after the dash is empty.
    std::optional<std::pair<juce::AudioChannelSet, juce::AudioChannelSet>> parseLayout (const juce::String& text)
    {
        const auto set = [] (const juce::String& name) -> std::optional<juce::AudioChannelSet>
        {
            if (name == "mono")
                return juce::AudioChannelSet::mono();
            if (name == "stereo")
                return juce::AudioChannelSet::stereo();
            return {};
        };

        const auto input = set (text.upToFirstOccurrenceOf ("-", false, false));
        const auto output = set (text.fromFirstOccurrenceOf ("-", false, false));

        if (! input || ! output)
            return {};

        return std::make_pair (*input, *output);
    }

    // Creates the parent folder if needed and replaces an existing file. The float header and
    // sample data are completed when writer is destroyed on return.
    std::optional<CommandError> writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const auto failed = CommandError { exitFailed, "Could not write " + file.getFullPathName() + "." };

        // A JUCE output stream on an existing file starts at its end, so the old file has to go
        // first or the new WAV would be appended to it.
        if (! file.getParentDirectory().createDirectory() || (file.exists() && ! file.deleteFile()))
            return failed;

        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return failed;

        // 32-bit float keeps the plug-in's output exactly, above full scale included.
        juce::WavAudioFormat wav;
        // If this returns null the stream still belongs to its unique_ptr, which is why the
        // release comes after the check and not before it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return failed;

        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return failed;

        return {};
    }

    // Converts each channel on its own and keeps the duration. ratio counts input samples per
    // output sample: from 96000 to 48000 Hz it is 2, and 96000 samples become 48000.
    juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate)
    {
        const auto ratio = fromRate / toRate;
        const auto length = (int) std::floor (input.getNumSamples() / ratio);
        juce::AudioBuffer<float> output (input.getNumChannels(), length);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
        {
            // An interpolator carries the history of one stream, so each channel needs a fresh
            // one; sharing it would leak the end of one channel into the start of the next.
            juce::WindowedSincInterpolator interpolator;
            // Drop the interpolator's own delay so the output lines up with the input.
            const auto skip = (int) std::lround (interpolator.getBaseLatency() / ratio);
            std::vector<float> scratch ((size_t) (length + skip));
            // Producing skip extra samples runs past the end of the input. Given the number
            // available and no wrap-around, the interpolator takes zeros there instead of reading
            // beyond the buffer.
            interpolator.process (ratio, input.getReadPointer (ch), scratch.data(), (int) scratch.size(), input.getNumSamples(), 0);
            output.copyFrom (ch, 0, scratch.data() + skip, length);
        }

        return output;
    }

    // sampleRate works both ways. Without a given rate it is overwritten with the file's rate;
    // with one it is left alone and the audio is converted to it.
    std::optional<CommandError> readInput (const juce::File& file, double& sampleRate, bool rateGiven, juce::AudioBuffer<float>& audio)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        // The reader counts samples in 64 bits but AudioBuffer takes an int, so a longer file is
        // refused before the narrowing cast below.
        if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels == 0)
            return CommandError { exitFailed, "Could not read " + file.getFullPathName() + " as audio." };

        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

        if (! rateGiven)
            sampleRate = reader->sampleRate;
        else if (std::abs (reader->sampleRate - sampleRate) > 0.5)
            audio = resample (audio, reader->sampleRate, sampleRate);

        return {};
    }

    // Succeeds without touching the session when no --load-state was given. An empty file is
    // treated as unreadable and is not handed to the plug-in.
    std::optional<CommandError> applyState (HostSession& session, const Options& options, std::ostream& out)
    {
        if (! options.loadState)
            return {};

        juce::MemoryBlock state;
        if (! options.loadState->loadFileAsData (state) || state.isEmpty())
            return CommandError { exitFailed, "Could not read the state file " + options.loadState->getFullPathName() + "." };

        session.restoreState (state);
        out << "Restored state from " << options.loadState->getFullPathName() << " (" << state.getSize() << " bytes)\n";
        return {};
    }

    // Applies the settings in command-line order and stops at the first one refused, with the
    // earlier ones already in place. The value is read back from the parameter afterwards, so the
    // printed line shows what it took on and not what was asked for.
    std::optional<CommandError> applySettings (HostSession& session, const Options& options, std::ostream& out, std::ostream& err)
    {
        for (const auto& setting : options.settings)
        {
            juce::String message;
            if (! session.setParameter (setting.id, setting.value, setting.normalised, message))
                return CommandError { exitBadArguments, message };

            // Used without a null check: this relies on a successful setParameter meaning that the
            // same ID can be found.
            auto* parameter = session.findParameter (setting.id);
            const auto normalised = parameter->getValue();
            const auto items = HostSession::itemNames (*parameter);
            const auto plain = HostSession::plainValue (*parameter, normalised);
            // For a parameter with named items the plain value is the item's index, so it picks
            // the name to print.
            const auto shown = items.isEmpty() ? formatNumber (plain) : items[(int) plain];

            out << "Set " << setting.id << " (" << parameter->getName (64) << ") = " << shown;
            if (parameter->getLabel().isNotEmpty())
                out << " " << parameter->getLabel();
            out << " (normalised " << formatNumber (normalised) << ")\n";

            // Warns without failing when a continuous parameter ended up away from the number
            // asked for. The tolerance is a thousandth of that number, but at least 0.001, to
            // allow for rounding in the normalised value. Asking for 30 where the range ends at 24
            // differs by 6, well over the 0.03 allowed.
            if (! setting.normalised && items.isEmpty())
                if (const auto asked = parseNumber (setting.value); asked && std::abs (*asked - plain) > 1.0e-3 * juce::jmax (1.0, std::abs (*asked)))
                    err << "Note: " << setting.id << " " << setting.value << " is outside its range; it is " << shown << ".\n";
        }

        return {};
    }

    // Succeeds without asking the session for anything when no --save-state was given.
    std::optional<CommandError> saveStateFile (HostSession& session, const Options& options, std::ostream& out)
    {
        if (! options.saveState)
            return {};

        const auto state = session.saveState();
        options.saveState->getParentDirectory().createDirectory();

        // An empty state counts as a failure, and the short circuit leaves an existing file
        // untouched in that case. A folder that could not be created above shows up here as a
        // failed write.
        if (state.isEmpty() || ! options.saveState->replaceWithData (state.getData(), state.getSize()))
            return CommandError { exitFailed, "Could not write the state file " + options.saveState->getFullPathName() + "." };

        out << "Saved state to " << options.saveState->getFullPathName() << " (" << state.getSize() << " bytes)\n";
        return {};
    }

    // The peak is the highest over the channels. The RMS comes from the mean of the channels'
    // power, not of their levels: 0.3 and 0.4 give the root of 0.25 / 2, which is 0.354.
    juce::String levels (const juce::AudioBuffer<float>& audio)
    {
        auto peak = 0.0f;
        auto sumSquares = 0.0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
            const auto rms = audio.getRMSLevel (ch, 0, audio.getNumSamples());
            sumSquares += (double) rms * rms;
        }

        const auto rms = std::sqrt (sumSquares / juce::jmax (1, audio.getNumChannels()));
        // Exact zero prints as "silent"; other levels are floored at -200 dB.
        const auto db = [] (double gain)
        { return gain > 0.0 ? formatNumber (juce::Decibels::gainToDecibels (gain, -200.0)) + " dBFS" : juce::String ("silent"); };
        return "peak " + db (peak) + ", RMS " + db (rms);
    }

    // Returns either a session with error left alone, or null with error set. Callers can
    // therefore return error directly when they get null.
    std::unique_ptr<HostSession> openSession (const juce::String& path, std::optional<CommandError>& error, std::ostream& out)
    {
        juce::String message;
        auto session = HostSession::open (resolvePath (path), message);

        if (session == nullptr)
        {
            error = CommandError { exitFailed, message };
            return nullptr;
        }

        const auto& description = session->getDescription();
        out << "Loaded " << description.name << " " << description.version << " (" << description.manufacturerName << ") from "
            << session->getBundle().getFullPathName() << "\n";
        return session;
    }

    std::optional<CommandError> runInfo (const Options& options, std::ostream& out)
    {
        std::optional<CommandError> error;
        auto session = openSession (options.positional[0], error, out);
        if (session == nullptr)
            return error;

        // The rate and block size go to describe itself; this command does not call prepare.
        out << session->describe (options.sampleRate.value_or (48000.0), options.blockSize);
        return {};
    }

    // The steps depend on each other: the layout is settled first, reading the input may change
    // the sample rate, and prepare needs both that rate and the settings in place. The WAV is
    // written before the state, so a failed write leaves no state file.
    std::optional<CommandError> runRender (const Options& options, std::ostream& out, std::ostream& err)
    {
        std::optional<CommandError> error;
        auto session = openSession (options.positional[0], error, out);
        if (session == nullptr)
            return error;

        const auto outputFile = resolvePath (options.positional[1]);

        if (options.layout.isNotEmpty())
        {
            // The two ways to fail have different exit codes: text that is no layout is a bad
            // argument, while a layout the plug-in turns down is a failed run.
            const auto layout = parseLayout (options.layout);
            if (! layout)
                return CommandError { exitBadArguments, "The layout must be IN-OUT with mono or stereo on each side (e.g. mono-stereo), not \"" + options.layout + "\"." };
            if (! session->setLayout (layout->first, layout->second))
                return CommandError { exitFailed, "The plug-in refused the layout " + options.layout + "." };
        }

        // Only a starting value, as readInput may replace it with the file's rate. The steps below
        // must use this variable and not options.sampleRate.
        auto sampleRate = options.sampleRate.value_or (48000.0);
        juce::AudioBuffer<float> input;

        if (options.input)
        {
            if (auto failed = readInput (*options.input, sampleRate, options.sampleRate.has_value(), input))
                return failed;
            out << "Input: " << options.input->getFullPathName() << ", " << input.getNumChannels() << " channel(s), "
                << formatNumber (input.getNumSamples() / sampleRate) << " s at " << formatNumber (sampleRate) << " Hz\n";
        }
        else
        {
            // Generated directly at the rendering rate, so the clip is not resampled.
            input = GuitarClip::make (sampleRate, options.seed);
            out << "Input: generated guitar clip (seed " << options.seed << "), mono, " << formatNumber (GuitarClip::lengthSeconds())
                << " s at " << formatNumber (sampleRate) << " Hz, " << levels (input) << "\n";
        }

        if (auto failed = applyState (*session, options, out))
            return failed;
        if (auto failed = applySettings (*session, options, out, err))
            return failed;

        // Comes after the state and the settings, so neither of them can switch the bypass off
        // again.
        if (options.hostBypass)
        {
            if (session->getHostBypassParameter() == nullptr)
                return CommandError { exitFailed, "The plug-in has no host bypass parameter." };
            session->setHostBypass (true);
            out << "Host bypass on\n";
        }

        // The latency printed below is read after this call, since a plug-in may work it out from
        // the rate and block size.
        session->prepare (sampleRate, options.blockSize);
        out << "Rendering at " << formatNumber (sampleRate) << " Hz in blocks of " << options.blockSize << ", "
            << session->getNumInputChannels() << " in / " << session->getNumOutputChannels() << " out, latency "
            << session->getLatencySamples() << " samples\n";

        if (options.passChannels)
            out << "Passing " << options.passChannels->first << " input and " << options.passChannels->second
                << " output channel(s) to the module, whatever the layout\n";

        // renderPassing can come back empty, while render's result is wrapped in an optional to
        // give both branches one type. An empty result therefore implies that passChannels is set,
        // which the error message below relies on when it reads the two counts.
        const auto rendered = options.passChannels ? session->renderPassing (input, options.blockSize, options.passChannels->first, options.passChannels->second)
                                                   : std::optional (session->render (input, options.blockSize));
        if (! rendered)
            return CommandError { exitFailed, "The module refused a block with " + juce::String (options.passChannels->first) + " input and "
                                                  + juce::String (options.passChannels->second) + " output channel(s)." };
        const auto& output = *rendered;

        if (auto failed = writeWav (outputFile, output, sampleRate))
            return failed;

        out << "Wrote " << outputFile.getFullPathName() << ": " << output.getNumChannels() << " channel(s), "
            << formatNumber (output.getNumSamples() / sampleRate) << " s, 32-bit float, " << levels (output) << "\n";

        // Saved after the audio has run, so the block holds the instance as the render left it.
        return saveStateFile (*session, options, out);
    }

    // Works like render up to the settings, then runs a single silent block. Both the saved state
    // and the printed list are taken after that block, so they describe the same moment.
    std::optional<CommandError> runState (const Options& options, std::ostream& out, std::ostream& err)
    {
        std::optional<CommandError> error;
        auto session = openSession (options.positional[0], error, out);
        if (session == nullptr)
            return error;

        if (auto failed = applyState (*session, options, out))
            return failed;
        if (auto failed = applySettings (*session, options, out, err))
            return failed;

        // A plug-in takes host changes into its settings at the start of a block, as in a playing host.
        session->prepare (options.sampleRate.value_or (48000.0), options.blockSize);
        juce::AudioBuffer<float> silence (juce::jmax (1, session->getNumInputChannels(), session->getNumOutputChannels()), options.blockSize);
        // A new AudioBuffer does not zero its samples, so without this the plug-in would be fed
        // whatever the memory held.
        silence.clear();
        session->process (silence);

        if (auto failed = saveStateFile (*session, options, out))
            return failed;

        out << "Parameters:\n";
        for (auto* parameter : session->getPlugin().getParameters())
        {
            const auto items = HostSession::itemNames (*parameter);
            const auto plain = HostSession::plainValue (*parameter, parameter->getValue());
            // The padding sets minimum widths only: a name longer than 22 characters, up to the 64
            // asked for, pushes the value to the right.
            out << "  " << juce::String (parameter->getParameterIndex()).paddedLeft (' ', 3) << "  "
                << parameter->getName (64).paddedRight (' ', 22) << " "
                << (items.isEmpty() ? formatNumber (plain) : items[(int) plain]) << " " << parameter->getLabel() << "\n";
        }

        return {};
    }

    // Needs no plug-in. The rate and seed defaults match those of render, so with the same options
    // it writes the samples that render would feed in.
    std::optional<CommandError> runClip (const Options& options, std::ostream& out)
    {
        const auto sampleRate = options.sampleRate.value_or (48000.0);
        const auto clip = GuitarClip::make (sampleRate, options.seed);
        const auto file = resolvePath (options.positional[0]);

        if (auto failed = writeWav (file, clip, sampleRate))
            return failed;

        out << "Wrote " << file.getFullPathName() << ": generated guitar clip (seed " << options.seed << "), mono, "
            << formatNumber (GuitarClip::lengthSeconds()) << " s at " << formatNumber (sampleRate) << " Hz, 32-bit float, "
            << levels (clip) << "\n";
        return {};
    }

    // The script is read and parsed before the plug-in is loaded, so a missing file or a bad line
    // ends the command without opening the bundle.
    std::optional<CommandError> runUi (const Options& options, std::ostream& out)
    {
        auto script = options.scriptText.value_or (juce::String());

        // Checked separately because loadFileAsString gives an empty string for a file it cannot
        // open, which would look like an empty script.
        if (options.script && ! options.script->existsAsFile())
            return CommandError { exitFailed, "Could not read the script " + options.script->getFullPathName() + "." };
        if (options.script)
            script = options.script->loadFileAsString();

        std::vector<UiStep> steps;
        juce::String message;
        if (! parseUiScript (script, steps, message))
            return CommandError { exitBadArguments, message };

        std::optional<CommandError> error;
        auto session = openSession (options.positional[0], error, out);
        if (session == nullptr)
            return error;

        UiRunOptions run;
        // Without --size, width and height keep the defaults of UiRunOptions.
        if (options.editorSize)
        {
            run.width = options.editorSize->getWidth();
            run.height = options.editorSize->getHeight();
        }
        run.snapshotDir = options.snapshotDir == juce::File() ? juce::File::getCurrentWorkingDirectory() : options.snapshotDir;
        run.sampleRate = options.sampleRate.value_or (48000.0);
        run.blockSize = options.blockSize;
        run.inputToneHz = options.inputToneHz;

        // The code is passed on as it is, because a script can end in more ways than a failed load
        // or a bad argument, such as an expectation that did not hold.
        if (const auto code = runUiScript (*session, steps, run, out, message); code != exitOk)
            return CommandError { code, message };

        out << "Script done: " << (int) steps.size() << " command(s)\n";
        return {};
    }
} // namespace

// The text is a raw string, so its line breaks and indentation are printed as they stand. Nothing
// ties it to commandOptions or to the defaults in the code: a new option, or another default than
// 48000 or 512, has to be changed here by hand.
juce::String hostUsage()
{
    return R"(Usage:
  tov_host info BUNDLE.vst3 [--rate HZ] [--block N]
      Factory classes, description, buses, accepted layouts, parameters, latency and tail.
  tov_host render BUNDLE.vst3 OUT.wav [--input IN.wav] [--rate HZ] [--block N]
                  [--layout IN-OUT] [--pass-channels IN-OUT] [--load-state FILE] [--set ID=VALUE]...
                  [--set-normalised ID=VALUE]... [--host-bypass] [--save-state FILE] [--seed N]
      Runs IN.wav, or without --input the generated guitar clip, through the plug-in
      and writes its output as 32-bit float WAV, as long as the input.
  tov_host state BUNDLE.vst3 [--load-state FILE] [--set ID=VALUE]...
                 [--set-normalised ID=VALUE]... [--save-state FILE]
      Restores and/or changes parameters, runs one block, saves the state, lists the values.
  tov_host clip OUT.wav [--rate HZ] [--seed N]
      Writes the generated guitar clip alone (mono, about -20 dBFS RMS, 32-bit float WAV).
  tov_host ui BUNDLE.vst3 (--script FILE | --script-text TEXT) [--size WxH] [--snapshots DIR]
              [--rate HZ] [--block N] [--input-tone HZ]
      Opens the plug-in's editor in a window on the X display (DISPLAY; Xvfb will do), at
      WxH pixels if given, runs the script and writes its snapshots to DIR (default: the
      working folder). Commands are below. While the editor is open, a thread processes
      blocks of N samples at HZ in real time, as an audio device would: silence on the
      inputs, or with --input-tone a sine of that frequency at a quarter of full scale.

Options:
  --rate HZ        sample rate; default 48000, or the input file's rate (a file at another
                   rate than --rate is resampled)
  --block N        largest block handed to the plug-in; default 512
  --layout IN-OUT  main buses, each mono or stereo (e.g. stereo-stereo); default the plug-in's
  --pass-channels IN-OUT   hand the module IN input and OUT output channels on its main
                   buses whatever the layout, straight to its audio processor, as Ardour 7.3
                   does: it sets a mono output on a mono track and passes 1-2 (the counts
                   the plug-in reported when it was created). The blocks carry no transport;
                   settings reach the plug-in through its controller. The output file has OUT
                   channels
  --set ID=VALUE   VALUE in the parameter's own units, converted by the plug-in itself:
                   a number (dB, ms, s, %, ...) for a continuous parameter, an item index or
                   name for a switch (0/1, Off/On) or choice (0.. or e.g. Hall)
  --set-normalised ID=VALUE   VALUE is the VST3 normalised value, 0 to 1
                   ID is the plug-in's parameter ID (e.g. input, width) or its VST3 ID in decimal
  --host-bypass    engage the bypass parameter the VST3 wrapper provides
  --load-state F / --save-state F   the host's state block of the instance, as a file
  --seed N         seed of the generated guitar clip; default 1
Order: load state, set parameters, render, save state.
Exit codes: 0 done, 1 the module or a file could not be loaded, read or written,
            2 bad arguments (unknown command or option, bad value, unknown parameter,
            a bad script line), 3 a UI script's expect-param did not hold.

)" + uiScriptHelp();
}

// Runs one command and returns its exit code, with progress on out and errors on err.
int runHostCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    // Help is recognised only as the sole argument. "render --help" goes on to parse, which
    // refuses it as an option that does not apply.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "help" || args[0] == "-h"))
    {
        out << hostUsage();
        return exitOk;
    }

    Options options;
    auto error = parse (args, options);

    if (! error)
    {
        // The last branch stands for clip without testing for it, since parse lets through only
        // the names in commandOptions. A command added there also needs a branch here, or it would
        // run as clip.
        if (options.command == "info")
            error = runInfo (options, out);
        else if (options.command == "render")
            error = runRender (options, out, err);
        else if (options.command == "state")
            error = runState (options, out, err);
        else if (options.command == "ui")
            error = runUi (options, out);
        else
            error = runClip (options, out);
    }

    if (! error)
        return exitOk;

    err << "tov_host: " << error->message << "\n";
    // The hint is kept for mistakes in the arguments; a failed load or write would gain nothing
    // from the usage text.
    if (error->code == exitBadArguments)
        err << "Run \"tov_host --help\" for usage.\n";

    return error->code;
}
} // namespace tovhost
