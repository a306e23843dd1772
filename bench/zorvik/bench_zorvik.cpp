// The stand-in archive manager against bsdtar, on the same 200 MB tree (many small files and a few
// large ones), in one run: extraction, and creation of zip and tar.gz. Each iteration starts the
// program as the menu does; the tree and the archives stay in the page cache, so both sides pay
// for compression and for their file handling, not for the disk. At the end a table gives each
// operation's throughput and zorvik's share of bsdtar's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t small_files = 24000;
constexpr size_t large_files = 4;
constexpr size_t large_size = 26 << 20;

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
}

void remove_tree(const std::string &path)
{
    nftw(
        path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p), 0; }, 64,
        FTW_PHYS | FTW_DEPTH);
}

void run(const std::vector<std::string> &args, const char *cwd = nullptr)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (cwd && chdir(cwd) != 0)
            _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
}

std::string uri(const std::string &path)
{
    char *u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string s = u;
    g_free(u);
    return s;
}

// Best time per operation and tool, for the table.
std::map<std::string, std::map<std::string, double>> best;

enum Tool { zorvik, bsdtar };
const char *tool_name(Tool t)
{
    return t == zorvik ? "zorvik" : "bsdtar";
}

void note(benchmark::State &state, const std::string &op, Tool tool, double seconds)
{
    auto &b = best[op][tool_name(tool)];
    if (b == 0 || seconds < b)
        b = seconds;
    state.SetIterationTime(seconds);
}

double timed(const std::vector<std::string> &args, const char *cwd = nullptr)
{
    auto start = std::chrono::steady_clock::now();
    run(args, cwd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void create(benchmark::State &state, const std::string &ext, Tool tool)
{
    const std::string out = root + "/made-" + tool_name(tool) + ext;
    for (auto _ : state) {
        unlink(out.c_str());
        double s = tool == zorvik ? timed({ZORVIK_PROGRAM, uri(tree), "--add-to", uri(out)})
                                  : timed({"bsdtar", "-a", "-cf", out, "tree"}, root.c_str());
        note(state, "create " + ext, tool, s);
    }
    unlink(out.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * tree_bytes));
}

// Both extract the same archive, made by bsdtar.
void extract(benchmark::State &state, const std::string &ext, Tool tool)
{
    const std::string archive = root + "/source" + ext;
    struct stat st;
    if (stat(archive.c_str(), &st) != 0)
        run({"bsdtar", "-a", "-cf", archive, "tree"}, root.c_str());
    const std::string dest = root + "/out-" + tool_name(tool);
    for (auto _ : state) {
        remove_tree(dest);
        mkdir(dest.c_str(), 0755);
        // -o: owners as a user's extraction gets them, not restored as root would.
        double s = tool == zorvik ? timed({ZORVIK_PROGRAM, uri(archive), "--extract-to=" + uri(dest)})
                                  : timed({"bsdtar", "-x", "-o", "-f", archive, "-C", dest});
        note(state, "extract " + ext, tool, s);
    }
    remove_tree(dest);
    state.SetBytesProcessed(int64_t(state.iterations() * tree_bytes));
}

void register_all()
{
    for (const char *ext : {".zip", ".tar.gz"})
        for (Tool tool : {zorvik, bsdtar}) {
            benchmark::RegisterBenchmark((std::string("create") + ext + "/" + tool_name(tool)).c_str(),
                                         [ext, tool](benchmark::State &s) { create(s, ext, tool); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    for (const char *ext : {".zip", ".tar.gz", ".tar"})
        for (Tool tool : {zorvik, bsdtar}) {
            benchmark::RegisterBenchmark((std::string("extract") + ext + "/" + tool_name(tool)).c_str(),
                                         [ext, tool](benchmark::State &s) { extract(s, ext, tool); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
}

} // namespace

int main(int argc, char **argv)
{
    make_tree();
    std::fprintf(stderr, "tree: %zu files, %.1f MB in %s\n", small_files + large_files,
                 double(tree_bytes) / 1e6, tree.c_str());
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-16s %14s %14s %10s\n", "operation", "zorvik MB/s", "bsdtar MB/s", "zorvik/bsdtar");
    for (const auto &[op, tools] : best) {
        auto z = tools.find("zorvik"), b = tools.find("bsdtar");
        if (z == tools.end() || b == tools.end())
            continue;
        double zr = double(tree_bytes) / 1e6 / z->second, br = double(tree_bytes) / 1e6 / b->second;
        std::printf("%-16s %14.1f %14.1f %9.0f %%\n", op.c_str(), zr, br, 100.0 * zr / br);
    }
    remove_tree(root);
    return 0;
}
