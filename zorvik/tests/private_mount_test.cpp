// What needs a mount of its own: a full disk, and a rar tool at /usr/bin/rar. Each case runs in a
// private mount namespace, so the real /usr/bin and the real disks are never touched; where
// namespaces are not allowed the cases are skipped.
#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.hpp"

namespace zorvik::test {
namespace {

std::string sh_quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the shell `script` in a private mount namespace, with ZORVIK naming the program.
Outcome in_private_mounts(const std::string &script)
{
    return run_command({"unshare", "-m", "--propagation", "private", "sh", "-c",
                        "ZORVIK=" + sh_quote(ZORVIK_PROGRAM) + "; " + script});
}

bool namespaces_allowed()
{
    static const bool allowed = run_command({"unshare", "-m", "--propagation", "private", "true"}).status ==
        0;
    return allowed;
}

TEST(FullDisk, NothingIsLeftOnTheFullDisk)
{
    if (!namespaces_allowed())
        GTEST_SKIP() << "unshare -m --propagation private: "
                     << run_command({"unshare", "-m", "--propagation", "private", "true"}).err;
    TempDir tmp;
    write_file(tmp / "noise.bin", noise(2 << 20));
    make_archive(tmp / "big.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"small.txt", 'f', 0644, "fits"}, {"noise.bin", 'f', 0644, noise(2 << 20)}});
    // Small files are written by a thread of their own, whose failure must stop the run as well.
    std::vector<Entry> many;
    for (int i = 0; i < 32; ++i)
        many.push_back({"many/" + std::to_string(i) + ".bin", 'f', 0644, noise(64 << 10)});
    make_archive(tmp / "many.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, many);
    mkdir((tmp / "small").c_str(), 0755);
    const std::string mount =
        "mount -t tmpfs -o size=1m zorvik-test " + sh_quote(tmp / "small") + " || exit 99; ";
    const std::string left = "; rc=$?; echo \"left:$(ls -A " + sh_quote(tmp / "small") + ")\"; exit $rc";

    struct Case {
        const char *what;
        std::string command;
    } cases[] = {
        {"extract",
         "\"$ZORVIK\" " + sh_quote(uri(tmp / "big.tar")) +
             " --extract-to=" + sh_quote(uri(tmp / "small/out"))},
        {"extract small files",
         "\"$ZORVIK\" " + sh_quote(uri(tmp / "many.tar")) +
             " --extract-to=" + sh_quote(uri(tmp / "small/out"))},
        {"add",
         "\"$ZORVIK\" " + sh_quote(uri(tmp / "noise.bin")) + " --add-to " +
             sh_quote(uri(tmp / "small/n.zip"))},
    };
    for (const Case &c : cases) {
        Outcome r = in_private_mounts(mount + c.command + left);
        ASSERT_NE(r.status, 99) << "no tmpfs: " << r.err;
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "left:\n") << c.what;
    }
}

// zip and 7z say how much their files hold: one that cannot fit fails before it writes a byte, and
// says how much it needs and how much there is.
TEST(FullDisk, AZipOr7zThatCannotFitFailsBeforeWritingAndSaysHowMuchItNeeds)
{
    if (!namespaces_allowed())
        GTEST_SKIP() << "unshare -m --propagation private: "
                     << run_command({"unshare", "-m", "--propagation", "private", "true"}).err;
    TempDir tmp;
    // Zeros make a small archive of large files.
    const std::vector<Entry> entries = {{"small.txt", 'f', 0644, "fits"},
                                        {"zeros.bin", 'f', 0644, std::string(3 << 20, '\0')}};
    make_archive(tmp / "big.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, entries);
    make_archive(tmp / "big.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, entries);
    mkdir((tmp / "small").c_str(), 0755);
    for (const char *archive : {"big.zip", "big.7z"}) {
        SCOPED_TRACE(archive);
        // Written files would show in the tmpfs's own count even after they were removed again.
        Outcome r = in_private_mounts(
            "mount -t tmpfs -o size=1m zorvik-test " + sh_quote(tmp / "small") + " || exit 99; \"$ZORVIK\" " +
            sh_quote(uri(tmp / archive)) + " --extract-to=" + sh_quote(uri(tmp / "small/out")) +
            "; rc=$?; echo \"left:$(ls -A " + sh_quote(tmp / "small") + ")\"; exit $rc");
        ASSERT_NE(r.status, 99) << "no tmpfs: " << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("need 3.1"), std::string::npos)
            << r.err; // GLib puts a no-break space before "MB"
        EXPECT_NE(r.err.find("nothing was extracted"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "left:\n");
    }
}

class RarTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!namespaces_allowed())
            GTEST_SKIP() << "unshare -m --propagation private: "
                         << run_command({"unshare", "-m", "--propagation", "private", "true"}).err;
        mkdir((tmp / "bin").c_str(), 0755);
        // Records its arguments, and appends to the archive it is given, as an update would.
        write_file(tmp / "bin/rar",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$@\" > \"$RAR_RECORD\"\n"
                   "while [ \"$1\" != -- ]; do shift; done; shift\n"
                   "[ -n \"$RAR_FAIL\" ] && exit 3\n"
                   "printf 'Rar!' >> \"$1\"\n",
                   0755);
        write_file(tmp / "a.txt", "a\n");
    }

    // zorvik with the recording rar tool at /usr/bin/rar.
    Outcome add(const std::string &env)
    {
        return in_private_mounts("mount -t overlay zorvik-test -o lowerdir=" + sh_quote(tmp / "bin") +
                                 ":/usr/bin /usr/bin || exit 99; RAR_RECORD=" + sh_quote(tmp / "record") +
                                 " " + env + " exec \"$ZORVIK\" " + sh_quote(uri(tmp / "a.txt")) +
                                 " --add-to " + sh_quote(uri(tmp / "a.txt.rar")));
    }

    TempDir tmp;
};

TEST_F(RarTool, MakesTheArchiveOnACopyBesideItAndPutsItInPlace)
{
    Outcome r = add("");
    ASSERT_NE(r.status, 99) << "no overlay mount: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(tmp / "a.txt.rar"), "Rar!");
    const std::string record = read_file(tmp / "record");
    const std::string prefix = "a\n-r\n-ep1\n-ol\n-idq\n-y\n-m3\n--\n" + tmp.path() + "/.a.txt.rar.zorvik-";
    EXPECT_EQ(record.substr(0, prefix.size()), prefix) << record;
    EXPECT_NE(record.find("/a.txt.rar\n" + tmp.path() + "/a.txt\n"), std::string::npos) << record;

    // Adding again updates a copy of the existing archive.
    ASSERT_EQ(add("").status, 0);
    EXPECT_EQ(read_file(tmp / "a.txt.rar"), "Rar!Rar!");
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.txt", "a.txt.rar", "bin", "record"}));
}

TEST_F(RarTool, AFailingToolLeavesTheArchiveAsItWas)
{
    write_file(tmp / "a.txt.rar", "OLD");
    Outcome r = add("RAR_FAIL=1");
    ASSERT_NE(r.status, 99) << "no overlay mount: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exit status 3"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(tmp / "a.txt.rar"), "OLD");
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.txt", "a.txt.rar", "bin", "record"}));
}

} // namespace
} // namespace zorvik::test
