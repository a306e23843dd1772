// What a run leaves beside the user's files: nothing, however long the names are; and after a run
// that was killed, only hidden folders that a later run can tell for its own and removes, while
// everything that merely looks like one stays.
#include <algorithm>
#include <archive.h>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness.hpp"

namespace zorvik::test {
namespace {

// The names in `dir` of the hidden form the program makes.
std::vector<std::string> hidden_in(const std::string &dir)
{
    std::vector<std::string> hidden;
    for (const std::string &name : list_dir(dir))
        if (name[0] == '.' && name.find(".zorvik-") != std::string::npos)
            hidden.push_back(name);
    return hidden;
}

// Starts the program, lets it work until it has moved `bytes` through `field` of /proc's io, and
// kills it as the session's end or the out-of-memory killer would: no chance to clean up.
void kill_at_work(const std::vector<std::string> &args, const char *field, long long bytes)
{
    int err_fd = -1;
    const pid_t pid = start_zorvik(args, &err_fd);
    ASSERT_GT(pid, 0);
    bool working = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!working && std::chrono::steady_clock::now() < until) {
        working = io_bytes(pid, field) > bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    Outcome r = finish(pid, err_fd);
    ASSERT_TRUE(working) << "it never got going: " << r.err;
    ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
}

TEST(TemporaryNames, ArchivesWithTheLongestNamesAreMadeExtendedAndExtracted)
{
    // 255 bytes is the longest name the file systems here take; the hidden names made beside
    // such an archive must still fit.
    const struct {
        const char *extension;
        size_t length;
    } cases[] = {{".zip", 255}, {".zip", 241}, {".7z", 255}, {".tar.gz", 255}, {".tar", 248}};
    for (const auto &c : cases) {
        const std::string name = std::string(c.length - std::strlen(c.extension), 'n') + c.extension;
        SCOPED_TRACE(name.size());
        TempDir tmp;
        write_file(tmp / "a.txt", "a");
        write_file(tmp / "b.txt", "b");
        Outcome made = run_zorvik({uri(tmp / "a.txt"), "--add-to", uri(tmp / name)});
        ASSERT_EQ(made.status, 0) << made.err;
        Outcome extended = run_zorvik({uri(tmp / "b.txt"), "--add-to", uri(tmp / name)});
        ASSERT_EQ(extended.status, 0) << extended.err;
        mkdir((tmp / "out").c_str(), 0755);
        Outcome to = run_zorvik({uri(tmp / name), "--extract-to=" + uri(tmp / "out")});
        ASSERT_EQ(to.status, 0) << to.err;
        EXPECT_EQ(list_dir(tmp / "out"), (std::vector<std::string>{"a.txt", "b.txt"}));
        // Extract Here: two entries at the top go into a folder named after the archive.
        Outcome here = run_zorvik({uri(tmp / name), "--extract-to=" + uri(tmp.path())});
        ASSERT_EQ(here.status, 0) << here.err;
        const std::string folder = name.substr(0, name.size() - std::strlen(c.extension));
        EXPECT_EQ(list_dir(tmp / folder), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.txt", "b.txt", folder, name, "out"}));
    }
}

// libarchive's 7z writer, which makes 7z archives where 7zz is not installed (here: not on PATH),
// keeps the compressed data in a temporary file until the end; the folder that must have room
// for it is the archive's, whatever $TMPDIR is (a small /tmp, here none).
TEST(TemporaryNames, A7zIsSpooledBesideTheArchiveNotInTmpdir)
{
    TempDir tmp;
    write_file(tmp / "a.txt", std::string(100000, 'a'));
    Outcome made = run_command({"env", "TMPDIR=" + tmp / "no such folder", "PATH=" + tmp / "no such folder",
                                ZORVIK_PROGRAM, uri(tmp / "a.txt"), "--add-to", uri(tmp / "a.7z")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.7z", "a.txt"}));
    Outcome list = run_command({seven_zip(), "l", tmp / "a.7z"});
    EXPECT_NE(list.out.find("a.txt"), std::string::npos) << list.out;
}

TEST(Killed, ANewOrReplacedArchiveLeavesNothingOfItself)
{
    for (const char *archive : {"new.zip", "new.tar.gz", "old.tar", "new.7z"}) {
        SCOPED_TRACE(archive);
        TempDir tmp;
        // Many zeros without the disk space: reading them costs only time.
        const int fd = open((tmp / "sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(8) << 30), 0);
        close(fd);
        write_file(tmp / "old.txt", "old");
        if (std::string(archive) == "old.tar") {
            ASSERT_EQ(run_zorvik({uri(tmp / "old.txt"), "--add-to", uri(tmp / archive)}).status, 0);
        }
        const std::vector<std::string> names = list_dir(tmp.path());
        const std::string old = exists(tmp / archive) ? read_file(tmp / archive) : "";
        kill_at_work({uri(tmp / "sparse.bin"), "--add-to", uri(tmp / archive)}, "rchar", 64 << 20);
        // The 7z writer keeps the compressed data in a hidden folder of its own; any other leaves
        // not even that.
        const std::vector<std::string> left = hidden_in(tmp.path());
        EXPECT_EQ(left.size(), std::string(archive) == "new.7z" ? 1u : 0u) << testing::PrintToString(left);
        // The next run in that folder removes what the killed one left.
        ASSERT_EQ(run_zorvik({uri(tmp / "old.txt"), "--add-to", uri(tmp / "next.zip")}).status, 0);
        ASSERT_EQ(unlink((tmp / "next.zip").c_str()), 0);
        EXPECT_EQ(list_dir(tmp.path()), names);
        if (!old.empty()) {
            EXPECT_EQ(read_file(tmp / archive), old);
        }
    }
}

TEST(Killed, ALaterRunRemovesOnlyTheHiddenFoldersThatItCanProveAreLeftByKilledRuns)
{
    TempDir tmp;
    make_zeros_archive(tmp / "huge.tar.zst", 2048);
    make_archive(tmp / "small.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"small.txt", 'f', 0644, "small"}});
    const std::string dest = tmp / "dest";
    mkdir(dest.c_str(), 0755);
    // Two killed runs: the first one's folder is held by this test as a live run holds it, so the
    // second run leaves it, and the other is left as the second run was killed.
    kill_at_work({uri(tmp / "huge.tar.zst"), "--extract-to=" + uri(dest)}, "wchar", 16 << 20);
    ASSERT_EQ(hidden_in(dest).size(), 1u);
    const std::string held = hidden_in(dest)[0];
    const int lock = open((dest + "/" + held + "/.zorvik-run").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0) << held;
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    kill_at_work({uri(tmp / "huge.tar.zst"), "--extract-to=" + uri(dest)}, "wchar", 16 << 20);
    std::vector<std::string> killed = hidden_in(dest);
    ASSERT_EQ(killed.size(), 2u);
    killed.erase(std::find(killed.begin(), killed.end(), held));

    // Look-alikes: a copy of a killed run's folder (its mark names another folder), one of that
    // form without a mark, a file of that form, and a folder of another form.
    const std::string copy = ".huge.tar.zst.zorvik-0123abcd";
    ASSERT_EQ(run_command({"cp", "-a", dest + "/" + killed[0], dest + "/" + copy}).status, 0);
    mkdir((dest + "/.photos.zip.zorvik-89abcdef").c_str(), 0700);
    write_file(dest + "/.photos.zip.zorvik-89abcdef/photo.jpg", "the user's");
    write_file(dest + "/.notes.txt.zorvik-fedcba98", "the user's");
    mkdir((dest + "/.huge.tar.zst.zorvik-XYZ").c_str(), 0700);
    ASSERT_EQ(run_command(
                  {"cp", "-a", dest + "/" + killed[0] + "/.zorvik-run", dest + "/.huge.tar.zst.zorvik-XYZ/"})
                  .status,
              0);
    const Tree look_alikes = [&] {
        Tree t;
        for (const std::string &name :
             {copy, std::string(".photos.zip.zorvik-89abcdef"), std::string(".notes.txt.zorvik-fedcba98"),
              std::string(".huge.tar.zst.zorvik-XYZ"), held}) {
            t[name] = Node{'d'};
            for (const auto &[rel, node] : snapshot(dest + "/" + name))
                t[name + "/" + rel] = node;
        }
        return t;
    }();

    Outcome later = run_zorvik({uri(tmp / "small.tar"), "--extract-to=" + uri(dest)});
    ASSERT_EQ(later.status, 0) << later.err;
    close(lock);
    EXPECT_FALSE(exists(dest + "/" + killed[0])) << "the killed run's folder stayed";
    for (const auto &[rel, node] : look_alikes)
        EXPECT_TRUE(exists(dest + "/" + rel)) << rel << " was removed";
    EXPECT_EQ(read_file(dest + "/small.txt"), "small");
}

} // namespace
} // namespace zorvik::test
