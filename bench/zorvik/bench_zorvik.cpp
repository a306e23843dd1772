// The stand-in archive manager against bsdtar, on the same tree (many small text files, a few
// large text files, and incompressible files as photos and videos are), in one run: creation and
// extraction of tar, tar.gz and zip; on a smaller sample of it, creation of tar.zst and tar.xz
// (against bsdtar) and of 7z (against 7zz at the same level, with its threads and with one).
// Each round runs zorvik, then the other (A B A B ...), each time
// after the output was removed and the disk synced, started as the menu starts it. The tree and
// the archives stay in the page cache, so both sides pay for compression and file handling, not
// for reading the disk. At the end a table gives each side's median and spread, and zorvik's
// share of bsdtar's throughput, with the build type of the zorvik measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ftw.h>
#include <glib.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/zorvik/run_program.hpp"

namespace {

constexpr size_t small_files = 24000;
constexpr size_t large_files = 4;
constexpr size_t large_size = 26 << 20;
// Incompressible: a few the size of photos, two the size of short videos.
constexpr size_t photo_files = 40;
constexpr size_t photo_size = 1 << 20;
constexpr size_t video_files = 2;
constexpr size_t video_size = 24 << 20;
constexpr int rounds = 5;

std::string root; // the private folder of this run
std::string tree; // root/tree: what is archived
uint64_t tree_bytes = 0;

// Text-like content: compresses about as well as source code or documents do.
void fill(std::string &data, size_t size, uint64_t seed)
{
    static const char *const words[] = {"archive ", "folder ", "extract ", "the ", "menu ", "file ",
                                        "zorvik ",  "data\n",  "of ",      "a ",   "nemo ", "0123 ",
                                        "size ",    "name\n",  "link ",    "mode "};
    data.clear();
    uint64_t x = seed * 2654435761u + 1;
    while (data.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        data += words[x & 15];
        if ((x >> 8 & 63) == 0)
            data += std::to_string(x >> 20);
    }
    data.resize(size);
}

// Bytes that no compressor can shrink.
void fill_random(std::string &data, size_t size, uint64_t seed)
{
    data.resize(size);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&data[i], &x, 8);
    }
}

void make_tree()
{
    char tmpl[] = "/tmp/zorvik-bench-XXXXXX";
    root = g_mkdtemp(tmpl);
    tree = root + "/tree";
    mkdir(tree.c_str(), 0755);
    std::string data;
    for (size_t i = 0; i < small_files; ++i) {
        std::string dir = tree + "/d" + std::to_string(i % 40);
        if (i < 40)
            mkdir(dir.c_str(), 0755);
        if (i % 40 < 8 && i / 40 % 10 == 0) {
            dir += "/sub" + std::to_string(i / 400);
            mkdir(dir.c_str(), 0755);
        }
        fill(data, 512 + (i * 7919) % 7000, i);
        g_file_set_contents((dir + "/file" + std::to_string(i) + ".txt").c_str(), data.data(),
                            gssize(data.size()), nullptr);
        tree_bytes += data.size();
    }
    for (size_t i = 0; i < large_files; ++i) {
        fill(data, large_size, 1000000 + i);
        g_file_set_contents((tree + "/large" + std::to_string(i) + ".bin").c_str(), data.data(),
                            gssize(data.size()), nullptr);
        tree_bytes += data.size();
    }
    mkdir((tree + "/photos").c_str(), 0755);
    for (size_t i = 0; i < photo_files + video_files; ++i) {
        const bool video = i >= photo_files;
        fill_random(data, video ? video_size : photo_size, 2000000 + i);
        const std::string name = tree +
            (video ? "/video" + std::to_string(i) + ".mp4" : "/photos/img" + std::to_string(i) + ".jpg");
        g_file_set_contents(name.c_str(), data.data(), gssize(data.size()), nullptr);
        tree_bytes += data.size();
    }
}

void remove_tree(const std::string &path)
{
    nftw(
        path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p), 0; }, 64,
        FTW_PHYS | FTW_DEPTH);
}

std::string uri(const std::string &path)
{
    char *u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string s = u;
    g_free(u);
    return s;
}

// Every timed run of each operation and tool, for the table, and the bytes each operation reads.
std::map<std::string, std::map<std::string, std::vector<double>>> times;
std::map<std::string, uint64_t> op_bytes;
std::vector<std::string> op_order;

double timed(const std::vector<std::string> &args, const char *cwd = nullptr)
{
    auto start = std::chrono::steady_clock::now();
    run_program(args, cwd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Another program that makes the same archive; "@OUT@" in its arguments stands for the archive.
struct Other {
    std::string name;
    std::vector<std::string> args;
};

void note_op(const std::string &op, uint64_t bytes)
{
    if (!op_bytes.count(op))
        op_order.push_back(op);
    op_bytes[op] = bytes;
}

// One round: each tool once, zorvik first, every run after the output is gone and the disk is
// quiet, so that none pays for another's writing back.
void create(benchmark::State &state, const std::string &ext, const std::string &source, uint64_t bytes,
            const std::vector<Other> &others)
{
    const std::string op = "create " + ext + (source == "tree" ? "" : " (" + source + ")");
    note_op(op, bytes);
    const std::string out = root + "/made" + ext;
    for (auto _ : state) {
        unlink(out.c_str());
        sync();
        const double s = timed({ZORVIK_PROGRAM, uri(root + "/" + source), "--add-to", uri(out)});
        times[op]["zorvik"].push_back(s);
        for (const Other &o : others) {
            unlink(out.c_str());
            sync();
            std::vector<std::string> args = o.args;
            for (std::string &a : args)
                if (a == "@OUT@")
                    a = out;
            args.push_back(source);
            times[op][o.name].push_back(timed(args, root.c_str()));
        }
        unlink(out.c_str());
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

// Both extract the same archive, made by bsdtar, into a new folder, as "Extract To" does.
void extract(benchmark::State &state, const std::string &ext)
{
    const std::string op = "extract " + ext;
    note_op(op, tree_bytes);
    const std::string archive = root + "/source" + ext;
    struct stat st;
    if (stat(archive.c_str(), &st) != 0)
        run_program({"bsdtar", "-a", "-cf", archive, "tree"}, root.c_str());
    const std::string dest = root + "/out";
    for (auto _ : state) {
        double zorvik_s = 0;
        for (const bool z : {true, false}) {
            remove_tree(dest);
            sync();
            // -o: owners as a user's extraction gets them, not restored as root would. bsdtar is
            // given a folder that exists, zorvik makes its own, as the menu's Extract To asks.
            if (!z)
                mkdir(dest.c_str(), 0755);
            const double s = z ? timed({ZORVIK_PROGRAM, uri(archive), "--extract-to=" + uri(dest)})
                               : timed({"bsdtar", "-x", "-o", "-f", archive, "-C", dest});
            times[op][z ? "zorvik" : "bsdtar"].push_back(s);
            if (z)
                zorvik_s = s;
        }
        state.SetIterationTime(zorvik_s);
    }
    remove_tree(dest);
    state.SetBytesProcessed(int64_t(state.iterations() * tree_bytes));
}

uint64_t sample_bytes = 0;

// A smaller tree for the slow compressors: four of the text folders, one large text file and
// twenty photos, copied from the tree.
void make_sample()
{
    const std::string sample = root + "/sample";
    mkdir(sample.c_str(), 0755);
    mkdir((sample + "/photos").c_str(), 0755);
    std::vector<std::string> cp = {"cp", "-a"};
    for (const char *d : {"d0", "d1", "d2", "d3", "large0.bin"})
        cp.push_back(tree + "/" + d);
    cp.push_back(sample);
    run_program(cp);
    std::vector<std::string> photos = {"cp", "-a"};
    for (int i = 0; i < 20; ++i)
        photos.push_back(tree + "/photos/img" + std::to_string(i) + ".jpg");
    photos.push_back(sample + "/photos");
    run_program(photos);
    nftw(
        sample.c_str(),
        [](const char *, const struct stat *st, int type, FTW *) {
            if (type == FTW_F)
                sample_bytes += uint64_t(st->st_size);
            return 0;
        },
        64, FTW_PHYS);
}

void add(const std::string &name, int iterations, std::function<void(benchmark::State &)> f)
{
    benchmark::RegisterBenchmark(name.c_str(), std::move(f))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

void register_all()
{
    const Other bsdtar{"bsdtar", {"bsdtar", "-a", "-cf", "@OUT@"}};
    for (const char *ext : {".tar", ".tar.gz", ".zip"}) {
        add(std::string("create") + ext, rounds,
            [=](benchmark::State &s) { create(s, ext, "tree", tree_bytes, {bsdtar}); });
        add(std::string("extract") + ext, rounds, [=](benchmark::State &s) { extract(s, ext); });
    }
    // The compressors with threads of their own, against bsdtar's defaults (one thread).
    for (const char *ext : {".tar.zst", ".tar.xz"})
        add(std::string("create") + ext, 3,
            [=](benchmark::State &s) { create(s, ext, "sample", sample_bytes, {bsdtar}); });
    // 7z at the fastest LZMA2 level on both sides; 7zz with its threads, and with one.
    const Other sevenzz{"7zz -mx1", {"7zz", "a", "-bd", "-bso0", "-t7z", "-mx=1", "@OUT@"}};
    const Other sevenzz_one{"7zz -mx1 -mmt1",
                            {"7zz", "a", "-bd", "-bso0", "-t7z", "-mx=1", "-mmt=1", "@OUT@"}};
    const std::vector<Other> both{sevenzz, sevenzz_one};
    add("create.7z", 3, [=](benchmark::State &s) { create(s, ".7z", "sample", sample_bytes, both); });
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The spread as (slowest - fastest) / median, in per cent.
double spread(const std::vector<double> &v)
{
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return 100.0 * (*hi - *lo) / median(v);
}

} // namespace

int main(int argc, char **argv)
{
    make_tree();
    std::fprintf(stderr, "tree: %zu files, %.1f MB in %s\n",
                 small_files + large_files + photo_files + video_files, double(tree_bytes) / 1e6,
                 tree.c_str());
    make_sample();
    std::fprintf(stderr, "sample: %.1f MB\n", double(sample_bytes) / 1e6);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nzorvik build: %s, optimization -O%s%s; %s; medians of the rounds, each tool once a "
                "round, zorvik first\n",
                ZORVIK_BUILD_TYPE, ZORVIK_OPTIMIZATION,
                std::strcmp(ZORVIK_SANITIZE, "none") ? " (SANITIZED)" : "", BSDTAR_VERSION);
    std::printf("%-24s %8s %12s %7s %-16s %10s %7s %10s\n", "operation", "MB", "zorvik MB/s", "spread",
                "against", "its MB/s", "spread", "zorvik/it");
    for (const std::string &op : op_order) {
        const auto &tools = times[op];
        auto z = tools.find("zorvik");
        if (z == tools.end() || z->second.empty())
            continue;
        const double mb = double(op_bytes[op]) / 1e6;
        const double zr = mb / median(z->second);
        for (const auto &[name, runs] : tools) {
            if (name == "zorvik" || runs.empty())
                continue;
            const double r = mb / median(runs);
            std::printf("%-24s %8.1f %12.1f %6.0f%% %-16s %10.1f %6.0f%% %9.0f %%\n", op.c_str(), mb, zr,
                        spread(z->second), name.c_str(), r, spread(runs), 100.0 * zr / r);
        }
    }
    remove_tree(root);
    return 0;
}
