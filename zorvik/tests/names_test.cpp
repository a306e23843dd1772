// Which entry names and link targets may be written, how conflicting names are numbered, and which
// format a name chooses, and where a command-line argument points.
#include <archive.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sched.h>

#include "common/own.hpp"
#include "zorvik/infra/cpus.hpp"
#include "zorvik/engine/formats.hpp"
#include "zorvik/engine/numbering.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/engine/reader.hpp"

namespace zorvik {
namespace {

TEST(EntryPath, RefusesAbsoluteAndClimbingNamesAndDropsDots)
{
    struct Case {
        const char *name;
        std::vector<std::string> parts;
        bool refused;
    } cases[] = {
        {"a/b/c.txt", {"a", "b", "c.txt"}, false},
        {"./a//b/", {"a", "b"}, false},
        {"./", {}, false},
        {"-rf", {"-rf"}, false},
        {"..\\evil", {"..\\evil"}, false}, // a backslash is an ordinary character here
        {"a/..b/c..", {"a", "..b", "c.."}, false},
        {"../evil", {}, true},
        {"a/../../evil", {}, true},
        {"a/..", {}, true},
        {"/etc/passwd", {}, true},
        {"//x", {}, true},
    };
    for (const Case &c : cases) {
        EntryPath p = sanitize_entry_path(c.name);
        EXPECT_EQ(p.parts, c.parts) << c.name;
        EXPECT_EQ(!p.refusal.empty(), c.refused) << c.name;
    }
}

TEST(EntryPath, LinksMayNotLeadOut)
{
    struct Case {
        size_t depth;
        const char *target;
        bool refused;
    } cases[] = {
        {0, "a.txt", false},
        {0, "./sub/a.txt", false},
        {1, "../a.txt", false},
        {2, "../../x/y", false},
        {0, "../a.txt", true},
        {1, "../../a.txt", true},
        {0, "/", true},
        {3, "/etc/passwd", true},
        {0, "", true},
        // Climbing after descending could leave through a folder that is itself a link.
        {1, "x/../../a", true},
        {0, "sub/..", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(link_refusal(c.depth, c.target).has_value(), c.refused) << c.depth << " " << c.target;
}

TEST(NumberedName, NumberGoesBeforeTheExtension)
{
    struct Case {
        const char *name;
        bool folder;
        const char *expected;
    } cases[] = {
        {"report.txt", false, "report (2).txt"}, {"music.tar.gz", false, "music (2).tar.gz"},
        {"README", false, "README (2)"},         {".bashrc", false, ".bashrc (2)"},
        {"trailing.", false, "trailing. (2)"},   {"v1.2", true, "v1.2 (2)"},
        {"photos", true, "photos (2)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numbered_name(c.name, 2, c.folder), c.expected);
    EXPECT_EQ(numbered_name("a.b.c", 13, false), "a.b (13).c");
}

TEST(Numbering, EachFolderAndNameCountsOnFromItsLastTakenNumber)
{
    // Each step: ask for the first number of (folder, base), and mark `take` as taken (0: none).
    struct Step {
        const char *where;
        const char *base;
        int expected_first;
        int take;
    } steps[] = {
        {"", "f.txt", 2, 2}, {"", "f.txt", 3, 3},
        {"", "f.txt", 4, 0}, {"d", "f.txt", 2, 2}, // another folder counts on its own
        {"", "g.txt", 2, 7},                       // a user's file took 2 to 6: the next try is 8
        {"", "g.txt", 8, 0}, {"", "f.txt", 4, 3},  // an older number never moves the count back
        {"", "f.txt", 4, 0}, {"", "f.tx", 2, 0},   // a prefix of a name is another name
    };
    Numbering numbering;
    for (const Step &s : steps) {
        EXPECT_EQ(numbering.first(s.where, s.base), s.expected_first) << s.where << "/" << s.base;
        if (s.take != 0)
            numbering.taken(s.where, s.base, s.take);
    }
}

TEST(WriteFormat, ChosenByTheWholeExtension)
{
    struct Case {
        const char *name;
        int format;
        int filter;
    } cases[] = {
        {"a.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE},
        {"A.ZIP", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE},
        {"report.txt.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
        {"a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE},
        {"a.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP},
        {"a.tgz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP},
        {"a.tar.bz2", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_BZIP2},
        {"a.tar.xz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_XZ},
        {"a.tar.zst", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_ZSTD},
        {"a.rar", 0, ARCHIVE_FILTER_NONE},
    };
    for (const Case &c : cases) {
        const WriteFormat *f = write_format_for(c.name);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->format, c.format) << c.name;
        EXPECT_EQ(f->filter, c.filter) << c.name;
    }
    for (const char *name : {"a.gz", "a.txt", "zip", ".zip", "a.tar.lz"})
        EXPECT_EQ(write_format_for(name), nullptr) << name;
}

// The options at the normal and the smallest level; which formats the dialog offers, which take
// a password and which can be split into volumes.
TEST(WriteFormat, CompressorsGetEveryAllowedCoreTheLevelChosenAndOnlyZipTakesAPassword)
{
    const std::string cores = std::to_string(allowed_cpus());
    struct Case {
        const char *extension;
        std::string normal, smallest;
        bool offered, password, splits;
    } cases[] = {
        {".zip", "zip:compression-level=6", "zip:compression-level=9", true, true, true},
        {".7z", "7zip:compression=lzma2,7zip:compression-level=1",
         "7zip:compression=lzma2,7zip:compression-level=9", true, false, true},
        // Compressed by our own compressors, at their level (tested with ParallelGzip and ParallelXz).
        {".tar.gz", "", "", true, false, false},
        {".tar.xz", "", "", true, false, false},
        {".tar.zst", "zstd:threads=" + cores + ",zstd:compression-level=3",
         "zstd:threads=" + cores + ",zstd:compression-level=19", true, false, false},
        {".tar", "", "", false, false, false},
        {".tar.bz2", "bzip2:compression-level=9", "bzip2:compression-level=9", false, false, false},
        {".rar", "", "", false, false, false},
    };
    std::vector<std::string> offered;
    for (const WriteFormat *f : add_dialog_formats())
        offered.push_back(f->extension);
    EXPECT_EQ(offered, (std::vector<std::string>{".zip", ".7z", ".tar.gz", ".tar.xz", ".tar.zst"}));
    for (const Case &c : cases) {
        const WriteFormat *f = write_format_for(std::string("a") + c.extension);
        ASSERT_NE(f, nullptr) << c.extension;
        EXPECT_EQ(write_options(*f), c.normal) << c.extension;
        EXPECT_EQ(write_options(*f, Level::smallest), c.smallest) << c.extension;
        EXPECT_EQ(f->dialog_place > 0, c.offered) << c.extension;
        EXPECT_EQ(f->takes_password, c.password) << c.extension;
        EXPECT_EQ(f->splits, c.splits) << c.extension;
        EXPECT_EQ(f->takes_level(), std::string(c.extension) != ".tar") << c.extension;
    }
}

// Under taskset or in a cgroup's cpuset, the machine's processor count would start threads that
// only wait for each other.
TEST(AllowedCpus, CountsOnlyTheProcessorsThisThreadMayUse)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned cpus = allowed_cpus();
    const unsigned xz = xz_threads(6);
    const std::string zstd = write_options(*write_format_for("a.tar.zst"));
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cpus, 1u);
    EXPECT_EQ(xz, 1u);
    EXPECT_EQ(zstd, "zstd:threads=1,zstd:compression-level=3");
    EXPECT_EQ(allowed_cpus(), unsigned(CPU_COUNT(&before)));
}

TEST(UnpackedName, CompressionSuffixGoes)
{
    EXPECT_EQ(unpacked_name("notes.txt.gz"), "notes.txt");
    EXPECT_EQ(unpacked_name("log.xz"), "log");
    EXPECT_EQ(unpacked_name("data.bin"), "data.bin.out");
}

} // namespace
} // namespace zorvik

namespace zorvik {
namespace {

TEST(LocalPath, OnlyAnArgumentWithASchemeAndSlashesIsAUri)
{
    zv::gstr cwd(g_get_current_dir());
    const std::string here = cwd.get();
    const struct {
        const char *arg;
        std::string path;
    } cases[] = {
        {"notes:2024.txt", here + "/notes:2024.txt"},
        {"a:b/c", here + "/a:b/c"},
        {"sub/../x", here + "/x"},
        {"/tmp/a:b", "/tmp/a:b"},
        {"file:///tmp/a%20b", "/tmp/a b"},
        {"file:/tmp/c", "/tmp/c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(local_path(c.arg), c.path) << c.arg;
    EXPECT_THROW(local_path("sftp://host/x"), Failure);
}

} // namespace
} // namespace zorvik
