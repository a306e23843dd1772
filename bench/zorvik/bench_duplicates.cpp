// Extracting archives that hold one name many times over, as a tar of a folder added again and
// again does: each copy is made under the next free " (n)" name. The time per name must stay flat
// from 1,000 to 10,000 copies (it grew with the count when every copy probed from " (2)").
#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/zorvik/run_program.hpp"

namespace {

std::string root;

void remove_tree(const std::string &path)
{
    nftw(
        path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p), 0; }, 64,
        FTW_PHYS | FTW_DEPTH);
}

std::string make_duplicates(int copies)
{
    const std::string path = root + "/dup" + std::to_string(copies) + ".tar";
    archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, path.c_str());
    archive_entry *e = archive_entry_new();
    for (int i = 0; i < copies; ++i) {
        archive_entry_clear(e);
        archive_entry_copy_pathname(e, "f.txt");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 2);
        archive_write_header(a, e);
        archive_write_data(a, "x\n", 2);
    }
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

void extract_duplicates(benchmark::State &state)
{
    const int copies = int(state.range(0));
    const std::string archive = make_duplicates(copies);
    const std::string dest = root + "/out";
    double total = 0;
    for (auto _ : state) {
        remove_tree(dest);
        sync();
        auto start = std::chrono::steady_clock::now();
        run_program({ZORVIK_PROGRAM, archive, "--extract-to=" + dest});
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    remove_tree(dest);
    state.counters["us_per_name"] = total * 1e6 / (double(copies) * double(state.iterations()));
}

BENCHMARK(extract_duplicates)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    char tmpl[] = "/tmp/zorvik-bench-dup-XXXXXX";
    root = g_mkdtemp(tmpl);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_tree(root);
    return 0;
}
