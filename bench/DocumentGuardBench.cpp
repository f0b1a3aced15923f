#include "audio/DocumentGuard.h"

#include <benchmark/benchmark.h>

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
} // namespace
