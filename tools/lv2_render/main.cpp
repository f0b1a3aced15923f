// tov_lv2_render: one WAV file through one installed LV2 plug-in, offline.
//
//   tov_lv2_render URI INPUT.wav OUTPUT.wav [--set NAME=VALUE]... [--invert] [--gain G]
//                  [--block N] [--warmup SECONDS]
//   tov_lv2_render URI --list
//
// NAME is a parameter's name or symbol; VALUE is in the plug-in's own units, or the label of
// one of its choices ("Off"). The plug-in runs at the input file's rate in blocks of N samples
// (default 512) after a stretch of silence (default 1 s) that lets its smoothers settle; its
// reported latency is taken off, so output sample n belongs to input sample n. The output is a
// mono 32-bit float WAV of the input's length, times G (default 1) and negated with --invert.
//
// Exit status: 0 done, 1 bad arguments or files, 77 the plug-in is not installed (callers skip).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    int fail (const juce::String& text, int status = 1)
    {
        std::fprintf (stderr, "tov_lv2_render: %s\n", text.toRawUTF8());
        return status;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
        {
            if (p->getName (256) == name)
                return p;
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (hosted->getParameterID() == name || hosted->getParameterID() == "sym:" + name)
                    return p;
        }
        return nullptr;
    }

    int run (const juce::StringArray& args, std::unique_ptr<juce::AudioPluginInstance>& plugin)
    {
        if (args.size() < 2)
            return fail ("usage: tov_lv2_render URI INPUT.wav OUTPUT.wav [--set NAME=VALUE]... [--invert] "
                         "[--gain G] [--block N] [--warmup SECONDS] | URI --list");

        const auto uri = args[0];
        const bool list = args[1] == "--list";
        if (! list && args.size() < 3)
            return fail ("an input and an output file are needed");

        juce::StringPairArray settings;
        juce::StringArray order;
        bool invert = false;
        float gain = 1.0f;
        int block = 512;
        double warmup = 1.0;
        for (int i = list ? 2 : 3; i < args.size(); ++i)
        {
            const auto& a = args[i];
            const bool hasValue = i + 1 < args.size();
            if (a == "--invert")
                invert = true;
            else if (a == "--set" && hasValue && args[i + 1].contains ("="))
            {
                const auto item = args[++i];
                order.add (item.upToFirstOccurrenceOf ("=", false, false));
                settings.set (order[order.size() - 1], item.fromFirstOccurrenceOf ("=", false, false));
            }
            else if (a == "--gain" && hasValue)
                gain = args[++i].getFloatValue();
            else if (a == "--block" && hasValue)
                block = juce::jlimit (1, 8192, args[++i].getIntValue());
            else if (a == "--warmup" && hasValue)
                warmup = juce::jlimit (0.0, 60.0, args[++i].getDoubleValue());
            else
                return fail ("unknown argument: " + a);
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader;
        double rate = 48000.0;
        if (! list)
        {
            reader.reset (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (args[1])));
            if (reader == nullptr)
                return fail ("cannot read " + args[1]);
            rate = reader->sampleRate;
        }

        juce::LV2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, uri);
        if (found.isEmpty())
            return fail ("LV2 plug-in not installed: " + uri, 77);
        juce::String why;
        plugin = format.createInstanceFromDescription (*found[0], rate, block, why);
        if (plugin == nullptr)
            return fail ("cannot load " + uri + ": " + why);

        if (list)
        {
            for (auto* p : plugin->getParameters())
            {
                auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
                std::printf ("%-24s %-16s %s\n", p->getName (256).toRawUTF8(),
                             hosted != nullptr ? hosted->getParameterID().toRawUTF8() : "",
                             p->getCurrentValueAsText().toRawUTF8());
            }
            return 0;
        }

        const int ins = plugin->getTotalNumInputChannels();
        const int outs = plugin->getTotalNumOutputChannels();
        if (ins < 1 || outs < 1)
            return fail ("the plug-in has no audio input or output");
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (rate, block);

        // After preparation: preparing may make a new instance of the plug-in.
        for (const auto& name : order)
        {
            auto* p = findParameter (*plugin, name);
            if (p == nullptr)
                return fail ("no parameter " + name);
            p->setValue (p->getValueForText (settings[name]));
        }
        const auto length = (juce::int64) reader->lengthInSamples;
        juce::AudioBuffer<float> input (1, (int) length);
        reader->read (&input, 0, (int) length, 0, true, false);

        const auto latency = (juce::int64) juce::jmax (0, plugin->getLatencySamples());
        const auto lead = (juce::int64) (warmup * rate);
        const auto total = lead + length + latency;
        std::vector<float> output ((size_t) length, 0.0f);

        juce::AudioBuffer<float> buffer (juce::jmax (ins, outs), block);
        juce::MidiBuffer midi;
        for (juce::int64 start = 0; start < total; start += block)
        {
            const int n = (int) juce::jmin ((juce::int64) block, total - start);
            buffer.clear();
            for (int i = 0; i < n; ++i)
            {
                const auto k = start + i - lead;
                const float x = k >= 0 && k < length ? input.getSample (0, (int) k) : 0.0f;
                for (int ch = 0; ch < ins; ++ch)
                    buffer.setSample (ch, i, x);
            }
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            plugin->processBlock (view, midi);
            for (int i = 0; i < n; ++i)
            {
                const auto k = start + i - lead - latency;
                if (k >= 0 && k < length)
                    output[(size_t) k] = view.getSample (0, i) * (invert ? -gain : gain);
            }
        }
        plugin->releaseResources();

        for (float v : output)
            if (! std::isfinite (v))
                return fail ("the plug-in produced a non-finite sample");

        const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
        outFile.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (outFile.createOutputStream());
        if (stream == nullptr)
            return fail ("cannot write " + args[2]);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write " + args[2]);
        stream.release();
        const float* channels[] = { output.data() };
        if (! writer->writeFromFloatArrays (channels, 1, (int) length))
            return fail ("cannot write " + args[2]);
        std::printf ("latency %d, %lld samples at %g Hz\n", (int) latency, (long long) length, rate);
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    const int status = run (args, plugin);
    // The plug-in is never torn down. JUCE's LV2 host frees an instance and unloads its
    // library before its worker thread has finished the instance's work (Guitarix's amplifier
    // plans FFTs there), which crashes now and then at exit. Everything is written by now.
    std::fflush (stdout);
    std::fflush (stderr);
    std::_Exit (status);
}
