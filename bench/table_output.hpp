// The benchmarks' own main: the code under test writes trace lines to standard output on every
// call, so the table goes to the original standard output and the module's lines to /dev/null.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

namespace zv::bench {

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
