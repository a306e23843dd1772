// The benchmarks' own main: the code under test writes trace lines to standard output on every
// call, so the table goes to the original standard output and the module's lines to /dev/null.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

namespace zv::bench {

// Time per selected file, next to the time per call.
inline void count_per_file(benchmark::State &state, size_t files)
{
    state.counters["per_file"] = benchmark::Counter(
        double(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The selection sizes every benchmark runs at: one file, then up to what "select all" gives in a
// very large folder.
inline void selection_sizes(benchmark::internal::Benchmark *b, benchmark::TimeUnit unit)
{
    for (long n : {1L, 100L, 1000L, 10000L, 100000L})
        b->Arg(n);
    b->Unit(unit);
}

inline int run_with_quiet_stdout(int argc, char **argv, void (*register_benchmarks)())
{
    const int table_fd = dup(STDOUT_FILENO);
    // Appending: reopening a regular file through /dev/fd would otherwise truncate it.
    std::ofstream table("/dev/fd/" + std::to_string(table_fd), std::ios::app);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&table);
    reporter.SetErrorStream(&table);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace zv::bench
