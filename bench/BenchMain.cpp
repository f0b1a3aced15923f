#include <benchmark/benchmark.h>

// The one entry point of the benchmark binary; each subject lives in its own file.
BENCHMARK_MAIN();
