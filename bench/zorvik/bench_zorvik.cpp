// The stand-in archive manager against the fastest command-line tool for each format it writes,
// on the same pinned cores: creation and extraction of zip (7zz, unzip), 7z (7zz at the same
// level), tar.gz (tar with pigz), tar.xz (tar with xz -T0) and tar.zst (tar with zstd -T0), on three
// trees (source code, photos, one large file of text and noise mixed), the peak memory of
// trees of 1,000 and of 200,000 entries, and how long a cancel of each writer takes.
//
// How it is fair: every run starts the program as the file manager's menu starts zorvik (a new
// process, no display), after the output of the run before was removed and `sync` returned, so
// that nobody pays for another's writing back; the tools take turns (zorvik, then each other tool,
// in every round); the inputs stay in the page cache. Both sides extract the same archive, the one
// the other tool made. The table gives each side's median and spread ((slowest - fastest) /
// median), zorvik's speed as a multiple of the fastest other tool's, and its archive's size as a
// multiple of that tool's.
//
// 7-Zip is the program the stand-in itself runs: 7zz, or the 7z of Debian 13's 7zip package.
//
// Environment: ZV_BENCH_CPUS (a taskset list, "10-13"; default: the cores this process may use),
// ZV_BENCH_ROUNDS (default 5; 3 for the slow LZMA cells), ZV_BENCH_SCALE (default 1: sizes below),
// ZV_BENCH_PERCENT (default 100: that share of each tree, for a shorter run), ZV_BENCH_FORMATS (a
// list of the formats to measure, ".7z,.zip"; default: all), ZV_BENCH_PARTS (default "speed memory
// cancel": which of the three measurements run).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/zorvik/run_program.hpp"
#include "zorvik/engine/sevenzip.hpp"

namespace {

std::string root; // the private folder of this run
int scale = 1;
int percent = 100;
int base_rounds = 5;
std::string seven_zip;      // the program's path
std::string seven_zip_name; // its name, for the table

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "bench_zorvik: %s\n", what.c_str());
    std::exit(1);
}

std::string uri(const std::string &path)
{
    char *u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string s = u;
    g_free(u);
    return s;
}

void remove_tree(const std::string &path)
{
    nftw(
        path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p), 0; }, 64,
        FTW_PHYS | FTW_DEPTH);
}

uint64_t tree_bytes(const std::string &path)
{
    static uint64_t sum;
    sum = 0;
    nftw(
        path.c_str(),
        [](const char *, const struct stat *st, int type, FTW *) {
            if (type == FTW_F)
                sum += uint64_t(st->st_size);
            return 0;
        },
        64, FTW_PHYS);
    return sum;
}

uint64_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

void quiet()
{
    sync();
}

// ---- the trees ----

void fill_text(std::string &data, size_t size, uint64_t seed, const std::string &corpus)
{
    // Pieces of real source text, from places that the seed chooses: compresses as source does.
    data.clear();
    uint64_t x = seed * 2654435761u + 1;
    while (data.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const size_t at = size_t(x % (corpus.size() - 4096));
        data.append(corpus, at, 512 + (x >> 40) % 3584);
    }
    data.resize(size);
}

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

void write(const std::string &path, const std::string &data)
{
    if (!g_file_set_contents(path.c_str(), data.data(), gssize(data.size()), nullptr))
        die("cannot write " + path);
}

// The regular files of /usr/include (headers of every library the build needs): real source
// text in a real tree; its links are left out, since they point outside it. ZV_BENCH_PERCENT
// below 100 stops the copy at that share of the files' bytes.
std::string corpus_text;
void copy_source(const std::string &to)
{
    static std::string dest;
    static uint64_t budget;
    dest = to;
    budget = tree_bytes("/usr/include") * uint64_t(percent) / 100;
    mkdir(to.c_str(), 0755);
    nftw(
        "/usr/include",
        [](const char *p, const struct stat *st, int type, FTW *) {
            const std::string rel = std::string(p).substr(std::strlen("/usr/include"));
            if (type == FTW_D) {
                mkdir((dest + rel).c_str(), 0755);
            } else if (type == FTW_F && S_ISREG(st->st_mode)) {
                if (uint64_t(st->st_size) > budget)
                    return 1;
                budget -= uint64_t(st->st_size);
                gchar *data = nullptr;
                gsize len = 0;
                if (g_file_get_contents(p, &data, &len, nullptr)) {
                    write(dest + rel, std::string(data, len));
                    if (corpus_text.size() < (64u << 20))
                        corpus_text.append(data, len);
                }
                g_free(data);
            }
            return 0;
        },
        64, FTW_PHYS);
}

struct Tree {
    std::string name; // a folder under root
    std::string what;
};

std::vector<Tree> make_trees()
{
    std::vector<Tree> trees;
    copy_source(root + "/source");
    if (corpus_text.size() < (1 << 20))
        die("/usr/include holds too little text");
    trees.push_back({"source", "/usr/include's files"});

    std::string data;
    const std::string photos = root + "/photos";
    mkdir(photos.c_str(), 0755);
    const int count = std::max(1, 150 * scale * percent / 100);
    for (int i = 0; i < count; ++i) {
        fill_random(data, (1 << 20) + size_t(i) * 4099 % (1 << 20), 100 + uint64_t(i));
        write(photos + "/img" + std::to_string(i) + ".jpg", data);
    }
    trees.push_back({"photos", std::to_string(count) + " files of random bytes, 1 to 2 MiB"});

    // One large file, text and noise in turns of a few MiB, as disk images and logs with
    // compressed parts are.
    const std::string mixed = root + "/mixed";
    mkdir(mixed.c_str(), 0755);
    std::string big;
    std::string piece;
    const size_t big_size = size_t(256 << 20) * size_t(scale) * size_t(percent) / 100;
    for (int i = 0; big.size() < big_size; ++i) {
        if (i % 2 == 0)
            fill_text(piece, 3 << 20, uint64_t(i), corpus_text);
        else
            fill_random(piece, 2 << 20, uint64_t(i));
        big += piece;
    }
    write(mixed + "/disk.img", big);
    trees.push_back({"mixed", "one file: 3 MiB of text, 2 MiB of noise, in turns"});
    return trees;
}

// ---- the tools ----

struct Tool {
    std::string name;
    // "@A" the archive, "@I" the tree's folder name (run in root), "@D" the destination folder.
    std::vector<std::string> args;
};

struct Format {
    std::string ext;
    std::vector<Tool> create;
    std::vector<Tool> extract;
    bool slow; // LZMA: fewer rounds
};

std::vector<std::string> fill(const std::vector<std::string> &args, const std::string &archive,
                              const std::string &input, const std::string &dest)
{
    std::vector<std::string> out;
    for (const std::string &a : args) {
        std::string s = a;
        for (const auto &[key, value] :
             {std::pair<std::string, std::string>{"@A", archive}, {"@I", input}, {"@D", dest}})
            for (size_t at; (at = s.find(key)) != std::string::npos;)
                s.replace(at, key.size(), value);
        out.push_back(s);
    }
    return out;
}

std::vector<Format> formats()
{
    const std::string &sz = seven_zip_name;
    const Tool sevenzip_x{sz + " x", {seven_zip, "x", "-bso0", "-bsp0", "-snld", "-o@D", "@A"}};
    std::vector<Format> all = {
        {".zip",
         {{sz + " -tzip -mx1", {seven_zip, "a", "-tzip", "-mx1", "-snl", "-bso0", "-bsp0", "@A", "@I"}}},
         {sevenzip_x, {"unzip", {"unzip", "-q", "@A", "-d", "@D"}}},
         false},
        // At the stand-in's own level.
        {".7z",
         {{sz + " -mx1", {seven_zip, "a", "-t7z", "-mx1", "-snl", "-bso0", "-bsp0", "@A", "@I"}}},
         {sevenzip_x},
         true},
        {".tar.gz",
         {{"tar + pigz", {"tar", "-I", "pigz", "-cf", "@A", "@I"}}},
         {{"tar + pigz", {"tar", "-I", "pigz", "-xf", "@A", "-C", "@D"}}},
         false},
        {".tar.xz",
         {{"tar + xz -T0", {"tar", "-I", "xz -T0", "-cf", "@A", "@I"}}},
         {{"tar + xz -T0", {"tar", "-I", "xz -T0", "-xf", "@A", "-C", "@D"}}},
         true},
        {".tar.zst",
         {{"tar + zstd -T0", {"tar", "-I", "zstd -T0", "-cf", "@A", "@I"}}},
         {{"tar + zstd -T0", {"tar", "-I", "zstd -T0", "-xf", "@A", "-C", "@D"}}},
         false},
    };
    const char *chosen = g_getenv("ZV_BENCH_FORMATS");
    if (chosen == nullptr || *chosen == '\0')
        return all;
    std::vector<Format> some;
    const std::string list = std::string(",") + chosen + ",";
    for (Format &f : all)
        if (list.find("," + f.ext + ",") != std::string::npos)
            some.push_back(std::move(f));
    return some;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double spread(const std::vector<double> &v)
{
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return 100.0 * (*hi - *lo) / median(v);
}

struct Row {
    std::string cell;
    double mb = 0;
    std::vector<double> zorvik = {};
    std::map<std::string, std::vector<double>> others = {};
    uint64_t zorvik_size = 0;
    std::map<std::string, uint64_t> other_sizes = {};
};

void print_row(const Row &r)
{
    // The fastest other tool is the one to meet.
    std::string best;
    for (const auto &[name, times] : r.others)
        if (best.empty() || median(times) < median(r.others.at(best)))
            best = name;
    const double z = median(r.zorvik);
    const double o = median(r.others.at(best));
    char size[32] = "";
    if (r.zorvik_size && r.other_sizes.count(best) && r.other_sizes.at(best))
        std::snprintf(size, sizeof size, "%.3f", double(r.zorvik_size) / double(r.other_sizes.at(best)));
    std::printf("| %-24s | %7.1f | %7.2f | %4.0f%% | %-16s | %7.2f | %4.0f%% | %5.2f | %5s |\n",
                r.cell.c_str(), r.mb, z, spread(r.zorvik), best.c_str(), o, spread(r.others.at(best)), o / z,
                size);
    std::fflush(stdout);
}

void speed(const std::vector<Tree> &trees)
{
    const std::string zorvik = ZORVIK_PROGRAM;
    std::printf("\n| cell | MB | zorvik s | spread | fastest other | its s | spread | speed × | size × |\n");
    std::printf("|---|---:|---:|---:|---|---:|---:|---:|---:|\n");
    for (const Format &f : formats()) {
        const int rounds = f.slow ? std::max(3, base_rounds - 2) : base_rounds;
        for (const Tree &t : trees) {
            const double mb = double(tree_bytes(root + "/" + t.name)) / 1e6;
            const std::string ours = root + "/ours" + f.ext;
            const std::string theirs = root + "/theirs" + f.ext;
            const std::string dest = root + "/dest";
            Row make{"create " + f.ext + " " + t.name, mb};
            for (int r = 0; r < rounds; ++r) {
                unlink(ours.c_str());
                quiet();
                make.zorvik.push_back(run_program({zorvik, uri(root + "/" + t.name), "--add-to", uri(ours)}));
                make.zorvik_size = file_size(ours);
                for (const Tool &tool : f.create) {
                    unlink(theirs.c_str());
                    quiet();
                    make.others[tool.name].push_back(
                        run_program(fill(tool.args, theirs, t.name, dest), root));
                    make.other_sizes[tool.name] = file_size(theirs);
                }
            }
            unlink(ours.c_str());
            print_row(make);

            // Both take the other tool's archive: what arrives from elsewhere.
            Row take{"extract " + f.ext + " " + t.name, mb};
            for (int r = 0; r < rounds; ++r) {
                remove_tree(dest);
                quiet();
                take.zorvik.push_back(run_program({zorvik, uri(theirs), "--extract-to=" + uri(dest)}));
                if (r == 0 && tree_bytes(dest) != tree_bytes(root + "/" + t.name))
                    die("zorvik extracted " + std::to_string(tree_bytes(dest)) + " bytes of " + theirs);
                for (const Tool &tool : f.extract) {
                    remove_tree(dest);
                    mkdir(dest.c_str(), 0755);
                    quiet();
                    take.others[tool.name].push_back(
                        run_program(fill(tool.args, theirs, t.name, dest), root));
                }
            }
            remove_tree(dest);
            unlink(theirs.c_str());
            print_row(take);
        }
    }
}

// Peak memory against the number of entries: trees of 1,000 or 200,000 tiny files beside one large
// file of text, the same in both, so that what grows is what the program keeps per entry. For xz,
// also against 1,000 tiny files beside a large file longer by what the other tree's files take in a
// tar (a 512-byte header and a 512-byte block each): an xz coder splits its stream into blocks and
// works on as many at once as it has threads, each with its buffers, so that the 200,000 files'
// 200 MB more of stream alone has more threads busy, which no entry keeps. Both rows are shown.
// The other formats have no worker that the stream's length adds, and a longer file would only
// give the reading thread more time to get ahead of the writer at 1,000 entries, which blurs what
// the 200,000 keep.
void memory()
{
    std::string text;
    const size_t few = 1000, many = 200000;
    const struct {
        std::string name;
        size_t count;
        size_t large;
    } trees[] = {
        {"tiny-few", few, size_t(64) << 20},
        {"tiny-many", many, size_t(64) << 20},
        {"tiny-few-long", few, (size_t(64) << 20) + (many - few) * 1024},
    };
    for (const auto &t : trees) {
        const std::string tree = root + "/" + t.name;
        mkdir(tree.c_str(), 0755);
        fill_text(text, t.large, 7, corpus_text);
        write(tree + "/large.txt", text);
        for (size_t i = 0; i < t.count; ++i) {
            const std::string dir = tree + "/d" + std::to_string(i / 1000);
            if (i % 1000 == 0)
                mkdir(dir.c_str(), 0755);
            write(dir + "/f" + std::to_string(i) + ".txt", "tiny file " + std::to_string(i) + "\n");
        }
    }
    std::printf(
        "\n| format | create: peak KiB at 1,000 / 200,000 entries | × | extract: peak KiB at 1,000 / 200,000 "
        "| × | %s's own peak, create 1,000 / 200,000 | extract 1,000 / 200,000 |\n",
        seven_zip_name.c_str());
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    const std::string zorvik = ZORVIK_PROGRAM;
    struct Peaks {
        Peak made, taken;
    };
    // A peak depends on how far the reading thread got ahead of the writing one, which the machine's
    // other work sways: the median of three runs (fewer with ZV_BENCH_ROUNDS below 3).
    const int rounds = std::min(base_rounds, 3);
    auto measure = [&](const Format &f, const std::string &tree) {
        std::vector<double> made, children, taken, taken_children;
        const std::string archive = root + "/mem" + f.ext;
        const std::string dest = root + "/dest";
        for (int r = 0; r < rounds; ++r) {
            Peak p, q;
            unlink(archive.c_str());
            quiet();
            run_program({zorvik, uri(root + "/" + tree), "--add-to", uri(archive)}, {}, &p);
            remove_tree(dest);
            quiet();
            run_program({zorvik, uri(archive), "--extract-to=" + uri(dest)}, {}, &q);
            remove_tree(dest);
            unlink(archive.c_str());
            made.push_back(double(p.own));
            children.push_back(double(p.children));
            taken.push_back(double(q.own));
            taken_children.push_back(double(q.children));
        }
        Peaks p;
        p.made = {static_cast<long long>(median(made)), static_cast<long long>(median(children))};
        p.taken = {static_cast<long long>(median(taken)), static_cast<long long>(median(taken_children))};
        return p;
    };
    auto row = [&](const std::string &what, const Peaks &a, const Peaks &b) {
        // The programs it starts (7zz, for 7z), apart from its own.
        const auto children = [](const Peak &x, const Peak &y) {
            return y.children ? std::to_string(x.children) + " / " + std::to_string(y.children) : "";
        };
        std::printf("| %s | %lld / %lld | %.2f | %lld / %lld | %.2f | %s | %s |\n", what.c_str(), a.made.own,
                    b.made.own, double(b.made.own) / double(a.made.own), a.taken.own, b.taken.own,
                    double(b.taken.own) / double(a.taken.own), children(a.made, b.made).c_str(),
                    children(a.taken, b.taken).c_str());
        std::fflush(stdout);
    };
    for (const Format &f : formats()) {
        const Peaks at_many = measure(f, "tiny-many");
        row(f.ext, measure(f, "tiny-few"), at_many);
        if (f.ext == ".tar.xz")
            row(f.ext + ", the 1,000 in as long a stream", measure(f, "tiny-few-long"), at_many);
    }
}

// How long a cancel takes: zorvik makes an archive of a file of 64 GiB of zeros (a sparse file: much
// to compress, nothing to read from the disk), and a second into it gets SIGTERM, which it takes as
// the Cancel button; the time from the signal to its exit, when every compressor's thread (and 7zz)
// has stopped and what it made is removed.
void cancel()
{
    const std::string input = root + "/zeros";
    mkdir(input.c_str(), 0755);
    const int fd = open((input + "/zeros.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, off_t(64) << 30) != 0)
        die("cannot make the sparse file");
    close(fd);
    std::printf("\n| format | cancel: s from SIGTERM to exit, median of %d | slowest |\n", base_rounds);
    std::printf("|---|---:|---:|\n");
    for (const Format &f : formats()) {
        const std::string archive = root + "/cancelled" + f.ext;
        std::vector<double> times;
        for (int r = 0; r < base_rounds; ++r) {
            unlink(archive.c_str());
            quiet();
            const pid_t pid = fork();
            if (pid == 0) {
                // Its note that it was cancelled, too, would only come between the table's rows.
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
                const std::string from = uri(input), to = uri(archive);
                execl(ZORVIK_PROGRAM, ZORVIK_PROGRAM, from.c_str(), "--add-to", to.c_str(), nullptr);
                _exit(127);
            }
            g_usleep(G_USEC_PER_SEC);
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                die("zorvik ended within a second: nothing was left to cancel");
            const auto start = std::chrono::steady_clock::now();
            kill(pid, SIGTERM);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                die("zorvik finished " + f.ext + " although it was cancelled");
            if (access(archive.c_str(), F_OK) == 0)
                die("a cancelled " + f.ext + " was left behind");
        }
        std::printf("| %s | %.3f | %.3f |\n", f.ext.c_str(), median(times),
                    *std::max_element(times.begin(), times.end()));
        std::fflush(stdout);
    }
    remove_tree(input);
}

} // namespace

int main()
{
    if (const char *s = g_getenv("ZV_BENCH_SCALE"))
        scale = std::max(1, std::atoi(s));
    if (const char *p = g_getenv("ZV_BENCH_PERCENT"))
        percent = std::clamp(std::atoi(p), 1, 100);
    if (const auto program = zorvik::sevenzip::find_program()) {
        seven_zip = *program;
        seven_zip_name = seven_zip.substr(seven_zip.rfind('/') + 1);
    } else {
        die("no 7-Zip (7zz, or the 7z of the package \"7zip\")");
    }
    if (const char *r = g_getenv("ZV_BENCH_ROUNDS"))
        base_rounds = std::max(1, std::atoi(r));
    if (const char *cpus = g_getenv("ZV_BENCH_CPUS")) {
        // A taskset list: "10-13" or "0,2,4-6".
        cpu_set_t set;
        CPU_ZERO(&set);
        gchar **parts = g_strsplit(cpus, ",", -1);
        for (gchar **p = parts; *p; ++p) {
            int lo = 0, hi = 0;
            if (std::sscanf(*p, "%d-%d", &lo, &hi) == 2)
                for (int c = lo; c <= hi; ++c)
                    CPU_SET(c, &set);
            else if (std::sscanf(*p, "%d", &lo) == 1)
                CPU_SET(lo, &set);
        }
        g_strfreev(parts);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            die("cannot pin to " + std::string(cpus));
    }
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    char tmpl[] = "/tmp/zorvik-bench-XXXXXX";
    root = g_mkdtemp(tmpl);
    const char *parts = g_getenv("ZV_BENCH_PARTS");
    const std::string wanted = parts ? std::string(" ") + parts + " " : " speed memory cancel ";
    auto wants = [&](const char *part) {
        return wanted.find(std::string(" ") + part + " ") != std::string::npos;
    };
    std::vector<Tree> trees;
    if (wants("speed"))
        trees = make_trees();
    else if (wants("memory"))
        copy_source(root + "/source"); // for its text, which the memory trees are made of
    std::printf("zorvik build: %s, -O%s%s; %d cores (the same for every tool); rounds: %d (%d for 7z and "
                "tar.xz); medians; trees at %d %%; 7-Zip: %s\n",
                ZORVIK_BUILD_TYPE, ZORVIK_OPTIMIZATION,
                std::strcmp(ZORVIK_SANITIZE, "none") ? " (SANITIZED)" : "", CPU_COUNT(&mine), base_rounds,
                std::max(3, base_rounds - 2), percent, seven_zip.c_str());
    for (const Tree &t : trees)
        std::printf("tree %s: %.1f MB, %s\n", t.name.c_str(), double(tree_bytes(root + "/" + t.name)) / 1e6,
                    t.what.c_str());
    if (wants("speed"))
        speed(trees);
    if (wants("memory"))
        memory();
    if (wants("cancel"))
        cancel();
    remove_tree(root);
    return 0;
}
