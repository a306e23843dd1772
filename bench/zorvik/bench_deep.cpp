// Extracting a tree far deeper than anything holds open: one file 4,000 and 10,000 folders down (a
// tar of 12 and 30 KB). Every pass over the tree must take one step a folder, so that zorvik costs
// about what bsdtar does (it once took 706 s for 10,000 levels, against bsdtar's 1.1 s).
#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <glib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/zorvik/run_program.hpp"

namespace {

std::string root;

// Removing 10,000 nested folders from a disk that discards what is freed waits on the device for
// every one, so the trees live in memory when they can; rm walks any depth.
void remove_tree(const std::string &path)
{
    run_program({"rm", "-rf", path});
}

std::string make_deep(int levels)
{
    const std::string path = root + "/deep" + std::to_string(levels) + ".tar";
    std::string name;
    for (int i = 0; i < levels; ++i)
        name += "d/";
    name += "bottom.txt";
    archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, path.c_str());
    archive_entry *e = archive_entry_new();
    archive_entry_copy_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 7);
    archive_write_header(a, e);
    archive_write_data(a, "bottom\n", 7);
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

void extract_deep(benchmark::State &state, bool zorvik)
{
    const std::string archive = make_deep(int(state.range(0)));
    const std::string dest = root + "/out";
    for (auto _ : state) {
        remove_tree(dest);
        mkdir(dest.c_str(), 0755);
        sync();
        auto start = std::chrono::steady_clock::now();
        if (zorvik)
            run_program({ZORVIK_PROGRAM, archive, "--extract-to=" + dest});
        else
            run_program({"bsdtar", "-x", "-o", "-f", archive, "-C", dest});
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    remove_tree(dest);
}

void zorvik_extracts(benchmark::State &state)
{
    extract_deep(state, true);
}
void bsdtar_extracts(benchmark::State &state)
{
    extract_deep(state, false);
}

BENCHMARK(zorvik_extracts)
    ->Arg(4000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(bsdtar_extracts)
    ->Arg(4000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    std::string tmpl = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : g_get_tmp_dir()) +
        std::string("/zorvik-bench-deep-XXXXXX");
    root = g_mkdtemp(tmpl.data());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_tree(root);
    return 0;
}
