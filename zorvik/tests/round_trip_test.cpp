// Archives made and extracted by the program, started with the module's own command lines: every
// writable format keeps names, contents, modes and link targets; an existing archive keeps its
// entries when more are added.
#include <archive.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"

namespace zorvik::test {
namespace {

// Numbered lines: no two alike, yet quick for the slow compressors (xz, 7z) to squeeze.
std::string ten_megabytes()
{
    std::string data;
    data.reserve(10 * 1024 * 1024 + 64);
    char line[64];
    for (unsigned i = 0; data.size() < 10 * 1024 * 1024; ++i) {
        int n = std::snprintf(line, sizeof line, "%09u %08x a line of the big file\n", i, i * 2654435761u);
        data.append(line, size_t(n));
    }
    data.resize(10 * 1024 * 1024);
    return data;
}

void make_tree(const std::string &root)
{
    mkdir(root.c_str(), 0755);
    for (const char *dir : {"/nested", "/nested/deeper", "/nested/deeper/deepest", "/empty folder"})
        mkdir((root + dir).c_str(), 0755);
    chmod((root + "/nested/deeper").c_str(), 0750);
    write_file(root + "/nested/deeper/deepest/leaf.txt", "leaf\n");
    write_file(root + "/run.sh", "#!/bin/sh\necho hi\n", 0755);
    write_file(root + "/empty", "");
    write_file(root + "/big.bin", ten_megabytes());
    write_file(root + "/Grüße 日本語.txt", "unicode\n");
    write_file(root + "/it's \"quoted\" and spaced", "quotes\n", 0600);
    write_file(root + "/new\nline", "newline\n");
    write_file(root + "/-leading-dash", "dash\n");
    write_file(root + "/$(not a command);", "dollar\n");
    ASSERT_EQ(symlink("nested/deeper/deepest/leaf.txt", (root + "/link to leaf").c_str()), 0);
    ASSERT_EQ(symlink("../run.sh", (root + "/nested/up link").c_str()), 0);
}

class RoundTrip : public ::testing::TestWithParam<const char *> {};

TEST_P(RoundTrip, TwoItemsAddedThenExtractedCompareEqual)
{
    TempDir tmp;
    const std::string docs = tmp / "docs";
    mkdir(docs.c_str(), 0755);
    make_tree(docs + "/tree");
    write_file(docs + "/report.txt", "report\n");
    // As the zip handler starts it for two files: the archive named after their folder, inside it.
    const std::string archive = docs + "/docs" + GetParam();
    Outcome add = run_zorvik({uri(docs + "/tree"), uri(docs + "/report.txt"), "--add-to", uri(archive)});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.err, "");

    const std::string out = tmp / "out";
    Outcome x = run_zorvik({uri(archive), "--extract-to=" + uri(out)});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"report.txt", "tree"}));
    EXPECT_EQ(snapshot(out + "/tree"), snapshot(docs + "/tree"));
    EXPECT_EQ(read_file(out + "/report.txt"), "report\n");
    // Nothing but the archive was added beside the inputs.
    EXPECT_EQ(list_dir(docs),
              (std::vector<std::string>{"docs" + std::string(GetParam()), "report.txt", "tree"}));
}

// Names from old disks and USB sticks (Latin-1, say) are bytes that are not UTF-8. tar keeps such
// bytes as they are; zip and 7z store names as Unicode, so there the file is left out with a note
// naming it, and the archive holds the rest under their own names, readable by every reader. A
// link's target is its data in zip and 7z, so its bytes stay whatever its own name's format.
TEST_P(RoundTrip, NamesThatAreNotUtf8KeepTheirBytesOrAreLeftOutWithANote)
{
    struct Kind {
        const char *path; // below the tree
        char made;        // 'f' file, 'd' folder, 'l' link to "caf\xe9.txt"
        bool unicode_only_keeps;
        const char *note; // how the note names it when it is left out; nullptr: not on its own
    } kinds[] = {
        {"caf\xe9.txt", 'f', false, "\"in/caf\\xe9.txt\""},
        {"na\xefve", 'd', false, "\"in/na\\xefve\""},
        {"na\xefve/inner.txt", 'f', false, nullptr},
        {"na\xefve/\xe0 faire", 'f', false, nullptr},
        {"ok", 'd', true, nullptr},
        {"ok/\xe9t\xe9", 'd', false, "\"in/ok/\\xe9t\\xe9\""},
        {"ok/M\xfcller.txt", 'f', false, "\"in/ok/M\\xfcller.txt\""},
        {"Grüße.txt", 'f', true, nullptr},
        {"plain.txt", 'f', true, nullptr},
        {"to caf\xe9", 'l', false, "\"in/to caf\\xe9\""},
        {"link to the Latin-1 name", 'l', true, nullptr},
    };
    TempDir tmp;
    const std::string in = tmp / "in";
    mkdir(in.c_str(), 0755);
    for (const Kind &k : kinds) {
        const std::string path = in + "/" + k.path;
        if (k.made == 'd')
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << k.path;
        else if (k.made == 'l')
            ASSERT_EQ(symlink("caf\xe9.txt", path.c_str()), 0) << k.path;
        else
            write_file(path, std::string("content of ") + k.path + "\n");
    }
    const std::string format = GetParam();
    const bool keeps_bytes = format.find(".t") == 0;
    const std::string archive = tmp / ("names" + format);
    Outcome add = run_zorvik({uri(in), "--add-to", uri(archive)});
    Tree expected;
    for (const auto &[rel, node] : snapshot(in)) {
        const Kind *kind = nullptr;
        for (const Kind &k : kinds)
            if (rel == k.path)
                kind = &k;
        ASSERT_NE(kind, nullptr) << rel;
        if (keeps_bytes || kind->unicode_only_keeps)
            expected.emplace(rel, node);
    }
    if (keeps_bytes) {
        ASSERT_EQ(add.status, 0) << add.err;
        EXPECT_EQ(add.err, "");
    } else {
        EXPECT_EQ(add.status, 3) << add.err;
        for (const Kind &k : kinds) {
            if (k.note) {
                EXPECT_NE(add.err.find(k.note), std::string::npos) << k.note << " not named in:\n" << add.err;
            }
        }
        Outcome test = run_command({seven_zip(), "t", archive});
        EXPECT_EQ(test.status, 0) << test.out << test.err;
    }
    // Byte for byte on disk, as this program and as bsdtar extract it.
    const std::string out = tmp / "out";
    Outcome x = run_zorvik({uri(archive), "--extract-to=" + uri(out)});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(snapshot(out + "/in"), expected);
    const std::string other = tmp / "bsdtar";
    mkdir(other.c_str(), 0755);
    Outcome b = run_command({"env", "LC_ALL=C.UTF-8", "bsdtar", "-xpf", archive, "-C", other});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(snapshot(other + "/in"), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryWritableFormat, RoundTrip,
                         ::testing::Values(".zip", ".7z", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tar.xz",
                                           ".tar.zst"),
                         [](const auto &info) {
                             std::string n = info.param + 1;
                             for (char &c : n)
                                 if (c == '.')
                                     c = '_';
                             return n;
                         });

// zip, tar.gz and tar.xz are written by compressors of our own on every core, and 7z by 7zz: other
// programs must read what they make. Each archive is tested by the format's own tools and
// extracted by one that shares no code with ours, and the tree it gives back must be the one that
// went in.
TEST(RoundTripWithOtherReaders, TheirToolsTestAndExtractWhatWeWrote)
{
    const std::string python_zip_test = "import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "sys.exit(1 if z.testzip() is not None else 0)\n";
    struct Case {
        const char *extension;
        std::vector<std::vector<std::string>> tests; // "@A" stands for the archive
        std::vector<std::string> extract;            // into "@O"
        bool without_7zz = false; // made where 7zz is not installed (not on PATH): by libarchive
    } cases[] = {
        {".zip",
         {{"unzip", "-tq", "@A"},
          {"/usr/bin/python3", "-c", python_zip_test, "@A"},
          {seven_zip(), "t", "@A"},
          {"bsdtar", "-tf", "@A"}},
         // -V and -^: names as they are, a trailing ";" and control characters included.
         {"unzip", "-q", "-V", "-^", "@A", "-d", "@O"}},
        {".tar.gz", {{"gzip", "-t", "@A"}, {"pigz", "-t", "@A"}}, {"tar", "-xzf", "@A", "-C", "@O"}},
        {".tar.xz", {{"xz", "-t", "@A"}, {"xz", "-T4", "-t", "@A"}}, {"tar", "-xJf", "@A", "-C", "@O"}},
        {".tar.zst", {{"zstd", "-qt", "@A"}}, {"tar", "--zstd", "-xf", "@A", "-C", "@O"}},
        {".7z", {{seven_zip(), "t", "@A"}}, {"bsdtar", "-xf", "@A", "-C", "@O"}},
        {".7z", {{seven_zip(), "t", "@A"}}, {"bsdtar", "-xf", "@A", "-C", "@O"}, true},
    };
    TempDir tmp;
    make_tree(tmp / "tree");
    for (const Case &c : cases) {
        const std::string made = std::string(c.without_7zz ? "made-without-7zz" : "made") + c.extension;
        const std::string archive = tmp / made;
        const std::string out = tmp / ("out-" + made);
        Outcome add = c.without_7zz ? run_command({"env", "PATH=" + tmp / "nothing", ZORVIK_PROGRAM,
                                                   uri(tmp / "tree"), "--add-to", uri(archive)})
                                    : run_zorvik({uri(tmp / "tree"), "--add-to", uri(archive)});
        ASSERT_EQ(add.status, 0) << c.extension << ": " << add.err;
        auto with = [&](std::vector<std::string> argv) {
            for (std::string &a : argv)
                a = a == "@A" ? archive : a == "@O" ? out : a;
            return argv;
        };
        for (const auto &test : c.tests) {
            Outcome r = run_command(with(test));
            EXPECT_EQ(r.status, 0) << test[0] << " on " << c.extension << ":\n" << r.out << r.err;
        }
        mkdir(out.c_str(), 0755);
        Outcome x = run_command(with(c.extract));
        ASSERT_EQ(x.status, 0) << c.extract[0] << " on " << c.extension << ":\n" << x.out << x.err;
        EXPECT_EQ(snapshot(out + "/tree"), snapshot(tmp / "tree")) << c.extension;
    }
}

class Extend : public ::testing::TestWithParam<const char *> {};

TEST_P(Extend, OldEntriesStayAndTheSamePathIsKeptBesideWithoutADisplay)
{
    TempDir tmp;
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0755);
    write_file(src + "/old.txt", "old\n");
    write_file(src + "/same.txt", "first\n");
    mkdir((src + "/dir").c_str(), 0755);
    write_file(src + "/dir/kept.txt", "kept\n");
    const std::string archive = tmp / (std::string("a") + GetParam());
    ASSERT_EQ(run_zorvik({uri(src + "/old.txt"), uri(src + "/same.txt"), uri(src + "/dir"), "--add-to",
                          uri(archive)})
                  .status,
              0);
    chmod(archive.c_str(), 0640);

    write_file(src + "/same.txt", "second\n");
    write_file(src + "/new.txt", "new\n");
    Outcome add = run_zorvik({uri(src + "/same.txt"), uri(src + "/new.txt"), "--add-to", uri(archive)});
    ASSERT_EQ(add.status, 0) << add.err;
    struct stat st;
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced archive keeps its mode";
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{std::string("a") + GetParam(), "src"}))
        << "no temporary file is left";

    const std::string out = tmp / "out";
    Outcome x = run_zorvik({uri(archive), "--extract-to=" + uri(out)});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(list_dir(out),
              (std::vector<std::string>{"dir", "new.txt", "old.txt", "same (2).txt", "same.txt"}));
    EXPECT_EQ(read_file(out + "/same.txt"), "first\n");
    EXPECT_EQ(read_file(out + "/same (2).txt"), "second\n");
    EXPECT_EQ(read_file(out + "/old.txt"), "old\n");
    EXPECT_EQ(read_file(out + "/dir/kept.txt"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, Extend, ::testing::Values(".zip", ".7z", ".tar.gz"), [](const auto &info) {
    return std::string(info.param[1] == 'z' ? "zip" : info.param[1] == '7' ? "sevenzip" : "tar_gz");
});

// New names only: 7zz adds them to a copy of the archive, which then replaces it. A folder of the
// same name is merged, and the archive may lie inside a folder being added.
TEST(Add, NewNamesGoInto7zBesideEveryOldEntry)
{
    TempDir tmp;
    const std::string docs = tmp / "docs";
    mkdir(docs.c_str(), 0755);
    mkdir((docs + "/dir").c_str(), 0755);
    write_file(docs + "/dir/old.txt", "old\n");
    const std::string archive = docs + "/a.7z";
    ASSERT_EQ(run_zorvik({uri(docs + "/dir"), "--add-to", uri(archive)}).status, 0);
    chmod(archive.c_str(), 0640);
    write_file(docs + "/dir/new.txt", "new\n");
    write_file(docs + "/top.txt", "top\n");
    ASSERT_EQ(unlink((docs + "/dir/old.txt").c_str()), 0);
    Outcome add = run_zorvik({uri(docs), "--add-to", uri(archive)});
    ASSERT_EQ(add.status, 0) << add.err;
    struct stat st;
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced archive keeps its mode";
    EXPECT_EQ(list_dir(docs), (std::vector<std::string>{"a.7z", "dir", "top.txt"}))
        << "nothing left beside it";
    const std::string out = tmp / "out";
    Outcome x = run_zorvik({uri(archive), "--extract-to=" + uri(out)});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"dir", "docs"}));
    EXPECT_EQ(read_file(out + "/dir/old.txt"), "old\n");
    EXPECT_EQ(list_dir(out + "/docs"), (std::vector<std::string>{"dir", "top.txt"}))
        << "it never goes into itself";
    EXPECT_EQ(read_file(out + "/docs/dir/new.txt"), "new\n");
}

TEST(Add, AFolderThatHoldsTheArchiveDoesNotTakeItIn)
{
    TempDir tmp;
    const std::string docs = tmp / "docs";
    mkdir(docs.c_str(), 0755);
    write_file(docs + "/a.txt", "a\n");
    const std::string archive = docs + "/inside.tar";
    ASSERT_EQ(run_zorvik({uri(docs + "/a.txt"), "--add-to", uri(archive)}).status, 0);
    Outcome add = run_zorvik({uri(docs), "--add-to", uri(archive)});
    ASSERT_EQ(add.status, 0) << add.err;
    Outcome list = run_zorvik({uri(archive)});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.find("docs/inside.tar"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("docs/a.txt"), std::string::npos) << list.out;
}

TEST(Add, OneFileGivesTheArchiveBesideIt)
{
    TempDir tmp;
    write_file(tmp / "report.txt", "r\n");
    // The zip handler's one-file form: the extension is added to the whole name.
    Outcome add = run_zorvik({uri(tmp / "report.txt"), "--add-to", uri(tmp / "report.txt") + ".zip"});
    ASSERT_EQ(add.status, 0) << add.err;
    Outcome list = run_zorvik({uri(tmp / "report.txt.zip")});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("  report.txt\n"), std::string::npos) << list.out;
}

TEST(Add, FailuresLeaveNoArchive)
{
    TempDir tmp;
    write_file(tmp / "a.txt", "a\n");
    struct Case {
        std::vector<std::string> args;
        const char *archive;
        const char *says;
    } cases[] = {
        {{uri(tmp / "missing.txt"), "--add-to", uri(tmp / "m.zip")}, "m.zip", "missing.txt"},
        {{uri(tmp / "a.txt"), "--add-to", uri(tmp / "a.txt.gz")}, "a.txt.gz", ".tar.gz"},
        {{uri(tmp / "a.txt"), "--add-to", uri(tmp / "no/such/dir/a.zip")}, "no", "does not exist"},
        {{uri(tmp / "a.txt"), "--add-to", "sftp://host/a.zip"}, "a.zip", "not a file on this computer"},
    };
    for (const Case &c : cases) {
        Outcome r = run_zorvik(c.args);
        EXPECT_EQ(r.status, 1) << c.archive;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(exists(tmp / c.archive));
    }
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.txt"}));
}

TEST(Add, RarWithoutTheRarToolFailsClearly)
{
    if (access("/usr/bin/rar", F_OK) == 0)
        GTEST_SKIP() << "/usr/bin/rar is installed here";
    TempDir tmp;
    write_file(tmp / "a.txt", "a\n");
    Outcome r = run_zorvik({uri(tmp / "a.txt"), "--add-to", uri(tmp / "a.txt.rar")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/usr/bin/rar"), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.txt"}));
}

TEST(Extract, SingleCompressedFileIsUnpacked)
{
    TempDir tmp;
    make_archive(tmp / "notes.txt.gz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP,
                 {{"data", 'f', 0644, "some notes\n"}});
    Outcome x = run_zorvik({uri(tmp / "notes.txt.gz"), "--extract-to=" + uri(tmp.path())});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(read_file(tmp / "notes.txt"), "some notes\n");
}

} // namespace
} // namespace zorvik::test
