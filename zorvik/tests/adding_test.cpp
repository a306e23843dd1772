// Adding to what is there: a file that is not an archive of the kind its name says, or that the
// user may not change, is refused and keeps every byte; inputs that would collide in the archive
// are refused; trees deeper than PATH_MAX go in whole. Damaged compressed archives are not taken
// for single compressed files.
#include <algorithm>
#include <archive.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"

namespace zorvik::test {
namespace {

std::string lines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i) + "\n";
    return text;
}

// One compressed stream holding `data`, as gzip and the like write it for a single file.
void compressed(const std::string &path, int filter, const std::string &data)
{
    make_archive(path, ARCHIVE_FORMAT_RAW, filter, {{"data", 'f', 0644, data}});
}

TEST(AddTo, AFileThatIsNotAnArchiveOfItsKindKeepsEveryByte)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    };
    const std::vector<Case> cases = {
        {"notes.tar.gz", [](const std::string &p) { compressed(p, ARCHIVE_FILTER_GZIP, lines(20000)); }},
        {"notes.tar.xz", [](const std::string &p) { compressed(p, ARCHIVE_FILTER_XZ, lines(20000)); }},
        {"notes.tar.zst", [](const std::string &p) { compressed(p, ARCHIVE_FILTER_ZSTD, lines(20000)); }},
        {"notes.tar", [](const std::string &p) { compressed(p, ARCHIVE_FILTER_BZIP2, lines(20000)); }},
        {"notes.7z", [](const std::string &p) { compressed(p, ARCHIVE_FILTER_GZIP, lines(20000)); }},
        {"tar-inside.zip",
         [](const std::string &p) {
             make_archive(p, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                          {{"t.txt", 'f', 0644, "t"}});
         }},
        {"zip-inside.tar.gz",
         [](const std::string &p) {
             make_archive(p, ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"z.txt", 'f', 0644, "z"}});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        write_file(tmp / "new.txt", "new");
        c.make(tmp / c.name);
        const Tree before = snapshot(tmp.path());
        Outcome x = run_zorvik({uri(tmp / "new.txt"), "--add-to", uri(tmp / c.name)});
        EXPECT_EQ(x.status, 1) << x.err;
        EXPECT_NE(x.err.find(c.name), std::string::npos) << x.err;
        // It was there before and is still: the heading says so, not that it "could not be made".
        EXPECT_NE(x.err.find("zorvik: \"" + std::string(c.name) + "\" was left as it was.\n"),
                  std::string::npos)
            << x.err;
        EXPECT_EQ(snapshot(tmp.path()), before);
    }
}

TEST(AddTo, AReadOnlyArchiveIsLeftAsItIs)
{
    TempDir tmp;
    write_file(tmp / "old.txt", "old");
    write_file(tmp / "new.txt", "new");
    ASSERT_EQ(run_zorvik({uri(tmp / "old.txt"), "--add-to", uri(tmp / "a.zip")}).status, 0);
    ASSERT_EQ(chmod((tmp / "a.zip").c_str(), 0444), 0);
    const Tree before = snapshot(tmp.path());
    Outcome x = run_zorvik_unprivileged({uri(tmp / "new.txt"), "--add-to", uri(tmp / "a.zip")});
    EXPECT_EQ(x.status, 1) << x.err;
    EXPECT_NE(x.err.find("Permission denied"), std::string::npos) << x.err;
    EXPECT_EQ(snapshot(tmp.path()), before);
}

TEST(AddTo, InputsWithOneNameAreRefusedAndTheSameFileTwiceGoesInOnce)
{
    TempDir tmp;
    mkdir((tmp / "a").c_str(), 0755);
    mkdir((tmp / "b").c_str(), 0755);
    write_file(tmp / "a/x.txt", "a's");
    write_file(tmp / "b/x.txt", "b's");
    Outcome clash = run_zorvik({uri(tmp / "a/x.txt"), uri(tmp / "b/x.txt"), "--add-to", uri(tmp / "x.zip")});
    EXPECT_EQ(clash.status, 1) << clash.err;
    EXPECT_NE(clash.err.find("\"x.txt\""), std::string::npos) << clash.err;
    EXPECT_FALSE(exists(tmp / "x.zip"));

    Outcome twice = run_zorvik({uri(tmp / "a/x.txt"), uri(tmp / "a/x.txt"), "--add-to", uri(tmp / "x.zip")});
    ASSERT_EQ(twice.status, 0) << twice.err;
    Outcome list = run_zorvik({uri(tmp / "x.zip")});
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1) << list.out;
}

// Made one folder at a time: no single path of it fits in PATH_MAX.
std::string make_deep_tree(const std::string &root, int levels)
{
    std::string rel;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels; ++i) {
        const std::string name = std::string(59, char('a' + i % 26));
        mkdirat(fd, name.c_str(), 0755);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        rel += name + "/";
    }
    int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(write(file, "at the bottom", 13), 13);
    close(file);
    close(fd);
    return rel + "bottom.txt";
}

TEST(AddTo, TreesDeeperThanPathMaxGoInWhole)
{
    TempDir tmp;
    mkdir((tmp / "deep").c_str(), 0755);
    // Deeper than the folders a walk keeps open (64), and longer than PATH_MAX.
    const std::string bottom = "deep/" + make_deep_tree(tmp / "deep", 80);
    Outcome x = run_zorvik({uri(tmp / "deep"), "--add-to", uri(tmp / "deep.tar")});
    ASSERT_EQ(x.status, 0) << x.err;
    Outcome list = run_command({"bsdtar", "-tf", tmp / "deep.tar"});
    EXPECT_NE(list.out.find(bottom + "\n"), std::string::npos) << list.out.substr(0, 300);
}

TEST(Extract, ADamagedCompressedArchiveIsNotTakenForOneCompressedFile)
{
    TempDir tmp;
    make_archive(tmp / "t.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"a.txt", 'f', 0644, "a"}, {"b.txt", 'f', 0644, "b"}});
    std::string tar = read_file(tmp / "t.tar");
    tar[148] = tar[148] == '7' ? '1' : '7'; // the first header's checksum
    struct Case {
        const char *name;
        int filter;
    } cases[] = {{"damaged.tar.gz", ARCHIVE_FILTER_GZIP},
                 {"damaged.tgz", ARCHIVE_FILTER_GZIP},
                 {"damaged.tar.xz", ARCHIVE_FILTER_XZ},
                 {"damaged.tar.zst", ARCHIVE_FILTER_ZSTD}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        compressed(tmp / c.name, c.filter, tar);
        const std::string dest = tmp / "out";
        Outcome x = run_zorvik({uri(tmp / c.name), "--extract-to=" + uri(dest)});
        EXPECT_EQ(x.status, 1) << x.err;
        EXPECT_NE(x.err.find(c.name), std::string::npos) << x.err;
        EXPECT_FALSE(exists(dest)) << ::testing::PrintToString(list_dir(dest));
    }
}

} // namespace
} // namespace zorvik::test
