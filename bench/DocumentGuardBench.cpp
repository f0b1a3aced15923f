#include "common/DocumentGuard.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
/** A JSON list of entries like the tape deck's, about entries * 180 bytes. */
juce::String jsonList (int entries)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int i = 0; i < entries; ++i)
        out << (i == 0 ? "" : ",") << "{\"file\": \"/music/song " << i << ".wav\", \"name\": \"Song \\\"" << i
            << "\\\" [live]\", \"a\": 12.345678901234, \"b\": 61.5, \"speed\": 0.85, \"ramp\": 3.3e-2, \"loop\": true, \"at\": 1700000000123}";
    out << "]";
    return out.toUTF8();
}

/** An XML document of settings elements a few levels deep, about elements * 110 bytes. */
juce::String xmlDocument (int elements)
{
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tovmark dist=\"0.5\">";
    for (int i = 0; i < elements; ++i)
        out << "<Slot index=\"" << i << "\" bpm=\"120.5\" note=\"a &lt; b &amp; c\"><Accent beat=\"1\"/><!-- slot --></Slot>";
    out << "</Tovmark>";
    return out.toUTF8();
}

// Guard and parser on the same text: the guard's cost is read against the parse it precedes,
// and its rate stays flat as the size grows eightfold.
void BM_GuardJson (benchmark::State& state)
{
    const auto text = jsonList (static_cast<int> (state.range (0)));
    for (auto _ : state)
        benchmark::DoNotOptimize (ZB::DocumentGuard::isSafeJson (text));
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (text.getNumBytesAsUTF8()));
}
BENCHMARK (BM_GuardJson)->Arg (5000)->Arg (40000);

void BM_ParseJson (benchmark::State& state)
{
    const auto text = jsonList (static_cast<int> (state.range (0)));
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text));
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (text.getNumBytesAsUTF8()));
}
BENCHMARK (BM_ParseJson)->Arg (5000)->Arg (40000);

void BM_GuardXml (benchmark::State& state)
{
    const auto text = xmlDocument (static_cast<int> (state.range (0)));
    for (auto _ : state)
        benchmark::DoNotOptimize (ZB::DocumentGuard::isSafeXml (text));
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (text.getNumBytesAsUTF8()));
}
BENCHMARK (BM_GuardXml)->Arg (5000)->Arg (40000);

void BM_ParseXml (benchmark::State& state)
{
    const auto text = xmlDocument (static_cast<int> (state.range (0)));
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::parseXML (text));
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (text.getNumBytesAsUTF8()));
}
BENCHMARK (BM_ParseXml)->Arg (5000)->Arg (40000);
//==============================================================================
// The worst documents we could build for each reader within the size it accepts, read the
// way the readers read before (the guard, then the framework's parser) and now (our
// readers), in one run. Peak heap is sampled on a second thread while one read runs.

/** The most heap in use above the starting level while fn runs once, in MiB. */
template <typename Fn>
double peakHeapMiB (Fn&& fn)
{
    const auto inUse = []
    {
        const auto info = ::mallinfo2();
        return static_cast<double> (info.uordblks + info.hblkhd);
    };
    const auto base = inUse();
    std::atomic<bool> done{ false };
    std::atomic<double> peak{ base };
    std::thread sampler ([&]
                         {
        while (!done.load())
        {
            peak.store (std::max (peak.load(), inUse()));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        } });
    fn();
    peak.store (std::max (peak.load(), inUse()));
    done.store (true);
    sampler.join();
    return (peak.load() - base) / (1024.0 * 1024.0);
}

enum class Kind
{
    json,
    xml
};

struct Worst
{
    const char* name;
    Kind kind;
    std::function<juce::String()> make;
    bool before; // false where the framework's reader does not return at all
};

juce::String wideObjects (int members, int objects)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int o = 0; o < objects; ++o)
    {
        out << (o == 0 ? "{" : ",{");
        for (int i = 0; i < members; ++i)
            out << (i == 0 ? "" : ",") << "\"k" << i << "\":" << i;
        out << "}";
    }
    out << "]";
    return out.toString();
}

/** keys distinct names, perObject to an object. */
juce::String distinctKeys (int keys, int perObject)
{
    juce::MemoryOutputStream out;
    out << "[{";
    for (int i = 0; i < keys; ++i)
        out << (i == 0 ? "" : (i % perObject == 0 ? "},{" : ",")) << "\"key number " << i << "\":" << i;
    out << "}]";
    return out.toString();
}

juce::String wideElements (int attributes, int elements)
{
    juce::MemoryOutputStream out;
    out << "<Tovmark>";
    for (int e = 0; e < elements; ++e)
    {
        out << "<e";
        for (int i = 0; i < attributes; ++i)
            out << " a" << i << "=\"" << i << "\"";
        out << "/>";
    }
    out << "</Tovmark>";
    return out.toString();
}

/** attributes distinct names, perElement to an element. */
juce::String distinctAttributes (int attributes, int perElement)
{
    juce::MemoryOutputStream out;
    out << "<Tovmark><e";
    for (int i = 0; i < attributes; ++i)
        out << (i > 0 && i % perElement == 0 ? "/><e" : "") << " attribute" << i << "=\"\"";
    out << "/></Tovmark>";
    return out.toString();
}

/** Filler of one long string or text, to bring a document of few nodes up to size. */
juce::String padded (const juce::String& head, const juce::String& tail, size_t bytes, const char* piece)
{
    juce::MemoryOutputStream out;
    out << head;
    while (out.getDataSize() + tail.getNumBytesAsUTF8() < bytes)
        out << piece;
    out << tail;
    return out.toString();
}

const std::vector<Worst>& worstDocuments()
{
    static const std::vector<Worst> list{
        // JSON: tape.json (4 MB), scene.json and the sprite index (16 MB), office.json, the
        // support reply (8 MB), the resource manifest (2 MB) and the version offer (64 KB).
        { "json_issue_50000_keys_0.6MB", Kind::json, [] { return distinctKeys (50000, 50000); }, true },
        { "json_4096_distinct_keys_512_an_object", Kind::json, [] { return distinctKeys (ZB::DocumentGuard::maxNames, ZB::DocumentGuard::maxMembers); }, true },
        { "json_objects_of_512_members_at_node_limit", Kind::json, [] { return wideObjects (ZB::DocumentGuard::maxMembers, ZB::DocumentGuard::maxNodes / (ZB::DocumentGuard::maxMembers + 1)); }, true },
        { "json_100000_doubles", Kind::json, [] { return "[" + juce::String::repeatedString ("-1.2345678901234567e-300,", ZB::DocumentGuard::maxNodes - 2) + "0]"; }, true },
        { "json_nested_64_repeated_1MB", Kind::json, [] { return padded ("[", "0]", 1 << 20, "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],"); }, true },
        { "json_escapes_16MB", Kind::json, [] { return padded ("[\"", "\"]", 16u << 20, "\\u00e9\\ud83c\\udfb8\\n"); }, true },
        // XML: the state (any size the host hands over), presets and the paper's scan (1 MB),
        // plugin-window.xml.
        { "xml_instruction_then_text_20B", Kind::xml, [] { return juce::String ("<a><?x?>t</a>"); }, false },
        { "xml_issue_90000_attributes_1MB", Kind::xml, [] { return distinctAttributes (90000, 90000); }, true },
        { "xml_4096_distinct_attributes_512_an_element", Kind::xml, [] { return distinctAttributes (ZB::DocumentGuard::maxNames, ZB::DocumentGuard::maxMembers); }, true },
        { "xml_elements_of_512_attributes_1MB", Kind::xml, [] { return wideElements (ZB::DocumentGuard::maxMembers, 200); }, true },
        { "xml_elements_of_512_attributes_16MB", Kind::xml, [] { return wideElements (ZB::DocumentGuard::maxMembers, 3200); }, true },
        { "xml_100000_elements", Kind::xml, [] { return "<r>" + juce::String::repeatedString ("<e/>", ZB::DocumentGuard::maxNodes - 1) + "</r>"; }, true },
        { "xml_text_with_references_16MB", Kind::xml, [] { return padded ("<r>", "</r>", 16u << 20, "a &lt; b &#233; <!-- c --> "); }, true },
    };
    return list;
}

bool readNow (const Worst& w, const juce::String& text)
{
    return w.kind == Kind::json ? !ZB::DocumentGuard::parseJson (text).isVoid()
                                : ZB::DocumentGuard::parseXml (text) != nullptr;
}

bool readBefore (const Worst& w, const juce::String& text)
{
    if (w.kind == Kind::json)
        return ZB::DocumentGuard::isSafeJson (text) && !juce::JSON::parse (text).isVoid();
    return ZB::DocumentGuard::isSafeXml (text) && juce::parseXML (text) != nullptr;
}

void runWorst (benchmark::State& state, const Worst& w, bool before)
{
    const auto text = w.make();
    const auto megabytes = static_cast<double> (text.getNumBytesAsUTF8()) / (1024.0 * 1024.0);
    bool accepted = false;
    for (auto _ : state)
        accepted = before ? readBefore (w, text) : readNow (w, text);
    const auto peak = peakHeapMiB ([&] { benchmark::DoNotOptimize (before ? readBefore (w, text) : readNow (w, text)); });
    state.counters["MB"] = megabytes;
    state.counters["accepted"] = accepted ? 1 : 0;
    state.counters["peak_MiB"] = peak;
    state.counters["s_per_MB"] = benchmark::Counter (static_cast<double> (state.iterations()) * std::max (megabytes, 1.0 / 1024.0),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool worstRegistered = []
{
    for (const auto& w : worstDocuments())
    {
        if (w.before)
            benchmark::RegisterBenchmark ((std::string ("BM_WorstDocument/before/") + w.name).c_str(), [&w] (benchmark::State& s) { runWorst (s, w, true); })
                ->Unit (benchmark::kMillisecond)
                ->Iterations (1)
                ->UseRealTime();
        benchmark::RegisterBenchmark ((std::string ("BM_WorstDocument/now/") + w.name).c_str(), [&w] (benchmark::State& s) { runWorst (s, w, false); })
            ->Unit (benchmark::kMillisecond)
            ->MinTime (0.5)
            ->UseRealTime();
    }
    return true;
}();
} // namespace
