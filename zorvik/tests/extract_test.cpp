// Extraction as the module's extract handlers start it: where things go, what is never
// overwritten, and what a failure or a cancel leaves behind (nothing).
#include <archive.h>
#include <algorithm>
#include <archive_entry.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness.hpp"
#include "zorvik/engine/create.hpp"
#include "zorvik/engine/extract.hpp"
#include "zorvik/infra/own_archive.hpp"
#include "zorvik/engine/reader.hpp"

namespace zorvik::test {
namespace {

const std::vector<Entry> small_tree = {
    {"photos/", 'd', 0755},
    {"photos/a.jpg", 'f', 0644, "jpeg a"},
    {"photos/sub/b.jpg", 'f', 0644, "jpeg b"},
    {"readme.txt", 'f', 0644, "read me"},
};

TEST(Extract, ExtractingTwiceKeepsBothCopiesAndOverwritesNothing)
{
    TempDir tmp;
    const std::string archive = tmp / "photos.zip";
    make_archive(archive, ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, small_tree);
    write_file(tmp / "readme (2).txt", "the user's own");
    mkdir((tmp / "out").c_str(), 0755);
    write_file(tmp / "out/readme (2).txt", "the user's own");
    for (int i = 0; i < 2; ++i) {
        // Extract Here: into the archive's own folder, as the handler passes it. Two entries at the
        // top: they go into a folder named after the archive.
        Outcome here = run_zorvik({uri(archive), "--extract-to=" + uri(tmp.path())});
        ASSERT_EQ(here.status, 0) << here.err;
        // Extract To a folder that exists: the entries go into it as they are.
        Outcome to = run_zorvik({uri(archive), "--extract-to=" + uri(tmp / "out")});
        ASSERT_EQ(to.status, 0) << to.err;
    }
    EXPECT_EQ(list_dir(tmp.path()),
              (std::vector<std::string>{"out", "photos", "photos (2)", "photos.zip", "readme (2).txt"}));
    EXPECT_EQ(read_file(tmp / "readme (2).txt"), "the user's own");
    EXPECT_EQ(list_dir(tmp / "photos"), (std::vector<std::string>{"photos", "readme.txt"}));
    EXPECT_EQ(snapshot(tmp / "photos"), snapshot(tmp / "photos (2)"));
    EXPECT_EQ(
        list_dir(tmp / "out"),
        (std::vector<std::string>{"photos", "photos (2)", "readme (2).txt", "readme (3).txt", "readme.txt"}));
    EXPECT_EQ(read_file(tmp / "out/readme (2).txt"), "the user's own");
    EXPECT_EQ(read_file(tmp / "out/readme (3).txt"), "read me");
    EXPECT_EQ(snapshot(tmp / "out/photos"), snapshot(tmp / "out/photos (2)"));
}

// 7-Zip's listing shows a newline of a name as "_": the names of a 7z come out as they went in,
// through either decoder, beside a name that has "_" itself, with a link (which libarchive reads
// only by decoding) and without.
TEST(Extract, A7zsNamesWithANewlineOrAnUnderscoreComeOutAsTheyAre)
{
    for (const bool with_link : {false, true}) {
        TempDir tmp;
        const std::string tree = tmp / "tree";
        mkdir(tree.c_str(), 0755);
        write_file(tree + "/new\nline", "with a newline");
        write_file(tree + "/new_line", "with an underscore");
        write_file(tree + "/plain_name.txt", "plain");
        if (with_link) {
            ASSERT_EQ(symlink("plain_name.txt", (tree + "/to_plain").c_str()), 0);
        }
        ASSERT_EQ(run_zorvik({uri(tree), "--add-to", uri(tmp / "a.7z")}).status, 0);
        for (const char *decoder : seven_zip_decoders) {
            SevenZipDecoder by(decoder);
            const std::string out = tmp / (std::string("out-") + decoder);
            Outcome x = run_zorvik({uri(tmp / "a.7z"), "--extract-to=" + uri(out)});
            ASSERT_EQ(x.status, 0) << decoder << ": " << x.err;
            EXPECT_EQ(snapshot(out + "/tree"), snapshot(tree))
                << decoder << (with_link ? ", with a link" : "");
        }
    }
}

TEST(Extract, DuplicateEntriesInOneArchiveAreNumbered)
{
    TempDir tmp;
    make_archive(tmp / "dup.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"d/x.txt", 'f', 0644, "one"}, {"d/x.txt", 'f', 0644, "two"}});
    Outcome x = run_zorvik({uri(tmp / "dup.tar"), "--extract-to=" + uri(tmp / "out")});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(read_file(tmp / "out/d/x.txt"), "one");
    EXPECT_EQ(read_file(tmp / "out/d/x (2).txt"), "two");
}

TEST(Extract, ManyCopiesOfANameTakeTheNextFreeNumbers)
{
    TempDir tmp;
    // The archive's own "x (3).txt" comes first: the copies step over it.
    std::vector<Entry> entries = {{"d/x (3).txt", 'f', 0644, "own"}};
    for (int i = 1; i <= 5; ++i)
        entries.push_back({"d/x.txt", 'f', 0644, "copy " + std::to_string(i)});
    make_archive(tmp / "dup.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, entries);
    Outcome x = run_zorvik({uri(tmp / "dup.tar"), "--extract-to=" + uri(tmp / "out")});
    ASSERT_EQ(x.status, 0) << x.err;
    Tree t = snapshot(tmp / "out");
    const std::pair<const char *, const char *> expected[] = {
        {"d/x.txt", "copy 1"},     {"d/x (2).txt", "copy 2"}, {"d/x (3).txt", "own"},
        {"d/x (4).txt", "copy 3"}, {"d/x (5).txt", "copy 4"}, {"d/x (6).txt", "copy 5"},
    };
    EXPECT_EQ(t.size(), std::size(expected) + 1);
    for (const auto &[name, data] : expected)
        EXPECT_EQ(t[name].data, data) << name;
}

TEST(Extract, SeveralArchivesGoToTheDestinationGivenLast)
{
    TempDir tmp;
    make_archive(tmp / "one.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"1.txt", 'f', 0644, "1"}});
    make_archive(tmp / "two.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                 {{"2.txt", 'f', 0644, "2"}});
    // The Extract To handler's two-file form; the destination does not exist yet, nor its parent.
    const std::string dest = tmp / "new/one";
    Outcome x = run_zorvik(
        {uri(tmp / "one.zip"), "--extract-to=", uri(tmp / "two.tar.gz"), "--extract-to=" + uri(dest)});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(list_dir(dest), (std::vector<std::string>{"1.txt", "2.txt"}));
}

TEST(Extract, ModesAreKeptButSetIdBitsDropped)
{
    TempDir tmp;
    make_archive(tmp / "m.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"ro/", 'd', 0555},
                  {"ro/suid", 'f', 04755, "x"},
                  {"ro/sgid", 'f', 02711, "y"},
                  {"ro/plain", 'f', 0600, "z"}});
    Outcome x = run_zorvik({uri(tmp / "m.tar"), "--extract-to=" + uri(tmp / "out")});
    ASSERT_EQ(x.status, 0) << x.err;
    Tree t = snapshot(tmp / "out");
    EXPECT_EQ(t["ro"].perm, 0555u) << "a read-only folder still took its entries";
    EXPECT_EQ(t["ro/suid"].perm, 0755u);
    EXPECT_EQ(t["ro/sgid"].perm, 0711u);
    EXPECT_EQ(t["ro/plain"].perm, 0600u);
}

// Thousands of entries, whose names together far outgrow what one small store of names holds:
// every name, folder mode, link and hard link comes out as the archive has it, the last ones as
// the first, and a hard link at the end still finds the file that the first entries made.
TEST(Extract, ALargeArchiveKeepsEveryNameModeAndLink)
{
    TempDir tmp;
    std::vector<Entry> entries;
    Tree expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string folder = "a-folder-of-a-rather-long-name-" + std::to_string(i);
        const mode_t mode = i % 2 ? 0750 : 0700;
        entries.push_back({folder + "/", 'd', mode});
        entries.push_back({folder + "/a-file-of-a-long-name-too.txt", 'f', 0640, std::to_string(i)});
        expected[folder] = {'d', mode, ""};
        expected[folder + "/a-file-of-a-long-name-too.txt"] = {'f', 0640, std::to_string(i)};
    }
    const std::string first = "a-folder-of-a-rather-long-name-0/a-file-of-a-long-name-too.txt";
    entries.push_back({"a-folder-of-a-rather-long-name-2999/hard", 'h', 0640, "", first});
    entries.push_back({"a-folder-of-a-rather-long-name-2999/soft", 'l', 0777, "", "../" + first});
    expected["a-folder-of-a-rather-long-name-2999/hard"] = {'f', 0640, "0"};
    expected["a-folder-of-a-rather-long-name-2999/soft"] = {'l', 0, "../" + first};
    make_archive(tmp / "many.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, entries);
    Outcome x = run_zorvik({uri(tmp / "many.tar"), "--extract-to=" + uri(tmp / "out")});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(snapshot(tmp / "out"), expected);
    struct stat a, b;
    ASSERT_EQ(stat((tmp / "out/" + first).c_str(), &a), 0);
    ASSERT_EQ(stat((tmp / "out/a-folder-of-a-rather-long-name-2999/hard").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "the hard link is a copy, not a second name";
}

// Folders whose own modes close them to their user (no writing; not even reading or searching):
// they still take their entries, are put in place, and get their modes only there, so nothing of
// the run stays behind, and the user can remove what came out.
TEST(Extract, FoldersThatTheirModesCloseAreExtractedWholeAndLeaveNothingHidden)
{
    TempDir tmp;
    const std::string archive = tmp / "modes.tar";
    make_archive(archive, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"locked/", 'd', 0000},
                  {"locked/in.txt", 'f', 0644, "in"},
                  {"write-only/", 'd', 0300},
                  {"write-only/sub/", 'd', 0500},
                  {"write-only/sub/f", 'f', 0444, "f"},
                  {"read-only/", 'd', 0555},
                  {"read-only/g", 'f', 0644, "g"}});
    const struct {
        const char *what;
        std::string dest;
        std::vector<std::string> tops; // what the destination holds afterwards
    } cases[] = {
        {"Extract To", tmp / "out", {"locked", "read-only", "write-only"}},
        {"Extract To again",
         tmp / "out",
         {"locked", "locked (2)", "read-only", "read-only (2)", "write-only", "write-only (2)"}},
        {"Extract Here", tmp.path(), {"modes", "modes.tar", "out"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome x = run_zorvik_unprivileged({uri(archive), "--extract-to=" + uri(c.dest)});
        EXPECT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(list_dir(c.dest), c.tops);
        const std::string top = c.dest == tmp.path() ? c.dest + "/modes" : c.dest;
        const Tree t = snapshot(top);
        EXPECT_EQ(t.at("locked").perm, 0000u);
        EXPECT_EQ(t.at("locked/in.txt").data, "in");
        EXPECT_EQ(t.at("write-only").perm, 0300u);
        EXPECT_EQ(t.at("write-only/sub").perm, 0500u);
        EXPECT_EQ(t.at("write-only/sub/f").data, "f");
        EXPECT_EQ(t.at("read-only").perm, 0555u);
    }
}

TEST(Extract, CorruptInputFailsClearlyAndLeavesNothing)
{
    TempDir tmp;
    make_archive(
        tmp / "good.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
        {{"a.txt", 'f', 0644, std::string(200000, 'a')}, {"b.txt", 'f', 0644, std::string(200000, 'b')}});
    const std::string good = read_file(tmp / "good.zip");
    write_file(tmp / "truncated.zip", good.substr(0, good.size() / 2));
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    write_file(tmp / "random.zip", noise);
    write_file(tmp / "empty.zip", "");
    make_archive(tmp / "cut.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                 {{"big.txt", 'f', 0644, std::string(3000000, 'q')}});
    const std::string tgz = read_file(tmp / "cut.tar.gz");
    write_file(tmp / "cut.tar.gz", tgz.substr(0, tgz.size() - 100));
    // An entry refused on the way does not make a failed archive a partly extracted one.
    make_archive(tmp / "refused_then_cut.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                 {{"../up.txt", 'f', 0644, "up"}, {"big.txt", 'f', 0644, std::string(3000000, 'q')}});
    const std::string refused = read_file(tmp / "refused_then_cut.tar.gz");
    write_file(tmp / "refused_then_cut.tar.gz", refused.substr(0, refused.size() - 100));
    // A zip whose headers state one byte less than its entry holds: libarchive's words about it
    // end in a line break, which must not show as "\n".
    std::string wrong = good;
    for (const auto &[signature, size_at] :
         {std::pair<std::string, size_t>{"PK\x03\x04", 22}, {"PK\x01\x02", 24}}) {
        const size_t at = wrong.find(signature);
        wrong[at + size_at] = char(uint8_t(wrong[at + size_at]) - 1); // 200000 is 0x30d40: no borrow
    }
    write_file(tmp / "wrong-size.zip", wrong);

    for (const char *name : {"truncated.zip", "random.zip", "empty.zip", "cut.tar.gz",
                             "refused_then_cut.tar.gz", "missing.zip", "wrong-size.zip"}) {
        const std::string dest = tmp / "out";
        Outcome x = run_zorvik({uri(tmp / name), "--extract-to=" + uri(dest)});
        EXPECT_EQ(x.status, 1) << name;
        EXPECT_NE(x.err.find(name), std::string::npos) << name << ": " << x.err;
        EXPECT_NE(x.err.find("zorvik: The archive could not be extracted.\n"), std::string::npos)
            << name << ": " << x.err;
        EXPECT_FALSE(exists(dest)) << name << " left " << ::testing::PrintToString(list_dir(dest));
        EXPECT_EQ(x.err.find("\\n"), std::string::npos) << name << ": " << x.err;
    }
}

// The archives before the damaged one are taken back too: exit status 1 means nothing was done.
TEST(Extract, AFailingArchiveFailsTheWholeRunAndLeavesNothing)
{
    TempDir tmp;
    make_archive(tmp / "good.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"g.txt", 'f', 0644, "g"}});
    make_archive(
        tmp / "bad.tar.xz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_XZ,
        {{"first.txt", 'f', 0644, "complete"}, {"second.txt", 'f', 0644, std::string(2000000, 's')}});
    const std::string bad = read_file(tmp / "bad.tar.xz");
    write_file(tmp / "bad.tar.xz", bad.substr(0, bad.size() - 64));
    const std::string dest = tmp / "out";
    Outcome x = run_zorvik(
        {uri(tmp / "good.tar"), "--extract-to=", uri(tmp / "bad.tar.xz"), "--extract-to=" + uri(dest)});
    EXPECT_EQ(x.status, 1);
    EXPECT_NE(x.err.find("bad.tar.xz"), std::string::npos) << x.err;
    EXPECT_NE(x.err.find("None of the archives was extracted"), std::string::npos) << x.err;
    EXPECT_NE(x.err.find("zorvik: Nothing was extracted.\n"), std::string::npos) << x.err;
    EXPECT_FALSE(exists(dest)) << ::testing::PrintToString(list_dir(dest));
}

TEST(Extract, EncryptedEntriesFailClearlyWithoutADisplay)
{
    TempDir tmp;
    make_archive(tmp / "secret.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                 {{"s.txt", 'f', 0644, "secret"}}, "zip:encryption=zipcrypt", "password");
    Outcome x = run_zorvik({uri(tmp / "secret.zip"), "--extract-to=" + uri(tmp / "out")});
    EXPECT_EQ(x.status, 1);
    EXPECT_NE(x.err.find("password"), std::string::npos) << x.err;
    EXPECT_FALSE(exists(tmp / "out"));
}

// The size of the largest file the program has written in `dir` or in the hidden folder it
// extracts into there.
off_t largest_output(const std::string &dir)
{
    off_t largest = 0;
    for (const std::string &name : list_dir(dir)) {
        struct stat st;
        const std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            largest = std::max(largest, st.st_size);
        if (S_ISDIR(st.st_mode) && (name[0] == '.' || dir.find("/.") != std::string::npos))
            largest = std::max(largest, largest_output(path));
    }
    return largest;
}

// Whether a file of at least `bytes` appears in `dir` or in a hidden folder below it, waited for
// at most ten seconds.
bool wait_for_output(const std::string &dir, off_t bytes)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (largest_output(dir) >= bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The progress window's bar follows how far into the archive the reading is: within one long
// entry it moves block by block, and never says more than the archive holds.
TEST(Progress, TheBarMovesWithinOneLongEntry)
{
    std::string noise(8 << 20, '\0'); // incompressible, so that the archive is as long as the entry
    uint32_t x = 2463534242u;
    for (char &c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    const struct {
        const char *name;
        int format, filter;
        const char *options; // nothing that makes the fixture slow to write
    } kinds[] = {
        {"big.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP, "gzip:compression-level=1"},
        {"big.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, "zip:compression=store"},
        {"big.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, "7zip:compression=copy"}};
    for (const auto &k : kinds) {
        TempDir tmp;
        make_archive(tmp / k.name, k.format, k.filter, {{"video.bin", 'f', 0644, noise}}, k.options);
        Job job;
        ArchiveInput in(tmp / k.name, job);
        ASSERT_NE(in.next(), nullptr) << k.name;
        std::vector<uint64_t> seen;
        const void *data;
        size_t size;
        int64_t offset;
        while (in.read_block(&data, &size, &offset))
            if (seen.empty() || in.position() != seen.back())
                seen.push_back(in.position());
        ASSERT_GE(seen.size(), 8u) << k.name << ": the bar moves in fewer steps";
        EXPECT_LT(seen[seen.size() / 2], in.size() * 3 / 4) << k.name;
        EXPECT_GT(seen[seen.size() / 2], in.size() / 4) << k.name;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << k.name << ": the bar went back";
        EXPECT_LE(seen.back(), in.size()) << k.name;
    }
}

// A 7z's large entry is written straight from 7-Zip's pipe when 7-Zip decodes it: stopped in the
// middle of that, too.
TEST(Cancel, AStoppedExtractionRemovesWhatItExtracted)
{
    TempDir tmp;
    make_archive(tmp / "small.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"first.txt", 'f', 0644, "done before the stop"}});
    // Each much longer to write out than the 16 MiB seen before the stop.
    const struct {
        const char *huge;
        int mebibytes;
        const char *decoder = "libarchive"; // of a 7z
    } cases[] = {{"huge.tar.zst", 2048}, {"huge.7z", 512}, {"huge.7z", 512, "7zip"}};
    for (const auto &[huge, mebibytes, decoder] : cases) {
        SCOPED_TRACE(decoder);
        SevenZipDecoder by(decoder);
        if (!exists(tmp / huge))
            make_zeros_archive(tmp / huge, mebibytes);
        const std::string dest = tmp / "out";
        int err_fd = -1;
        pid_t pid = start_zorvik(
            {uri(tmp / "small.tar"), "--extract-to=", uri(tmp / huge), "--extract-to=" + uri(dest)}, &err_fd);
        ASSERT_GT(pid, 0);
        bool started = wait_for_output(dest, 16 << 20);
        kill(pid, SIGTERM);
        Outcome r = finish(pid, err_fd);
        ASSERT_TRUE(started) << huge << ": the extraction never got going: " << r.err;
        EXPECT_EQ(r.status, 1) << huge << ": " << r.err;
        EXPECT_FALSE(exists(dest)) << huge << ": " << ::testing::PrintToString(list_dir(dest));
        EXPECT_FALSE(program_running_with(tmp / huge)) << huge << ": 7-Zip still decodes it";
    }
}

TEST(Cancel, AStoppedAddLeavesTheOldArchiveAsItWas)
{
    TempDir tmp;
    write_file(tmp / "old.txt", "old");
    const std::string archive = tmp / "a.tar.zst";
    ASSERT_EQ(run_zorvik({uri(tmp / "old.txt"), "--add-to", uri(archive)}).status, 0);
    const std::string before = read_file(archive);
    // A large file of zeros without the disk space: reading it costs only time.
    int fd = open((tmp / "sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(8) << 30), 0);
    close(fd);

    int err_fd = -1;
    pid_t pid = start_zorvik({uri(tmp / "sparse.bin"), "--add-to", uri(archive)}, &err_fd);
    ASSERT_GT(pid, 0);
    // The new archive has no name while it is being written: the sign of work is what was read.
    bool started = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started && std::chrono::steady_clock::now() < until) {
        started = io_bytes(pid, "rchar") > (64 << 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGTERM);
    Outcome r = finish(pid, err_fd);
    ASSERT_TRUE(started) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(archive), before);
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"a.tar.zst", "old.txt", "sparse.bin"}));
}

// Pause holds a long extraction and a long compression where they are, with what they have done
// and of how much, and Resume lets them go on from there. After set_paused(true) one block under way may
// still end; nothing after it.
TEST(Pause, ALongJobStandsStillUntilResumed)
{
    TempDir tmp;
    make_archive(tmp / "small.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"first.txt", 'f', 0644, "done before the pause"}});
    make_zeros_archive(tmp / "huge.tar.zst", 2048);
    // 8 GB of zeros without the disk space: reading it costs only time.
    const int fd = open((tmp / "sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(8) << 30), 0);
    close(fd);
    uint64_t archives = 0;
    for (const char *name : {"small.tar", "huge.tar.zst"}) {
        struct stat st;
        ASSERT_EQ(stat((tmp / name).c_str(), &st), 0);
        archives += uint64_t(st.st_size);
    }
    const uint64_t block = 1 << 20; // the most that one step reads

    const struct {
        const char *what;
        std::function<void(Job &)> work;
        std::function<uint64_t()> made; // how far the work is on disk
        uint64_t total;
        Job::Stage stage; // what the window names while the work is paused
    } cases[] = {
        {"extraction",
         [&](Job &job) {
             extract_archives({{tmp / "small.tar", tmp / "out"}, {tmp / "huge.tar.zst", tmp / "out"}}, job);
         },
         [&] { return uint64_t(largest_output(tmp / "out")); },
         archives,
         {"Extracting \"huge.tar.zst\"", 2, 2}},
        {"compression",
         [&](Job &job) { add_to_archive({tmp / "sparse.bin"}, tmp / "sparse.tar.zst", job); },
         nullptr,
         uint64_t(8) << 30,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        std::atomic<bool> ended{false};
        std::exception_ptr error;
        std::thread worker([&] {
            try {
                c.work(job);
            } catch (...) {
                error = std::current_exception();
            }
            ended = true;
        });
        auto bounded_wait = [&](const std::function<bool()> &until) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!until() && !ended && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return until();
        };
        auto far = [&] { return c.made ? c.made() : job.done(); };
        const bool started = bounded_wait([&] { return far() >= 32 * block; });

        job.set_paused(true);
        const uint64_t done = job.done(), made = far();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const bool held = !ended;
        const uint64_t done_paused = job.done(), made_paused = far();
        const Job::Stage stage = job.stage();
        job.set_paused(false);
        const bool went_on = bounded_wait([&] { return far() >= made_paused + 32 * block; });
        job.cancel();
        worker.join();

        ASSERT_TRUE(started) << "the work never got going";
        EXPECT_TRUE(held) << "the work ended while paused";
        EXPECT_LE(done_paused - done, block) << "the work went on while paused";
        EXPECT_LE(made_paused - made, block) << "the work went on while paused";
        EXPECT_EQ(job.total(), c.total);
        EXPECT_GT(done, 0u);
        EXPECT_LE(done, c.total);
        EXPECT_EQ(stage.heading, c.stage.heading);
        EXPECT_EQ(stage.archive, c.stage.archive);
        EXPECT_EQ(stage.archives, c.stage.archives);
        EXPECT_TRUE(went_on) << "the work did not go on after Resume";
        bool cancelled = false;
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const Cancelled &) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled) << "the work did not end with the cancel";
    }
}

TEST(OtherForms, WithoutADisplay)
{
    TempDir tmp;
    make_archive(tmp / "photos.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, small_tree);
    // The open form lists the entries instead of showing a window.
    Outcome open = run_zorvik({uri(tmp / "photos.zip")});
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_NE(open.out.find("photos/sub/b.jpg"), std::string::npos) << open.out;
    EXPECT_NE(open.out.find("6  2023-11-"), std::string::npos) << open.out;
    // The add dialog cannot be shown: it says so instead of guessing a name.
    Outcome add = run_zorvik({"--default-dir=" + uri(tmp.path()), "--add", uri(tmp / "photos.zip")});
    EXPECT_EQ(add.status, 1);
    EXPECT_NE(add.err.find("--add-to"), std::string::npos) << add.err;
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"photos.zip"}));
    // And anything that is not one of the forms is a usage error.
    Outcome usage = run_zorvik({uri(tmp / "photos.zip"), "--extract-to="});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("Usage"), std::string::npos);
}

// Without a display nobody can pick another folder: the run says which folder cannot be written,
// and why, before anything is done.
TEST(OtherForms, AFolderThatCannotBeWrittenIsNamedWithItsReason)
{
    TempDir tmp;
    make_archive(tmp / "photos.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, small_tree);
    write_file(tmp / "a file", "not a folder");
    mkdir((tmp / "read-only").c_str(), 0555);
    const struct {
        const char *what;
        std::string destination;
        std::string named; // the folder that the message names
        const char *reason;
    } cases[] = {
        {"a file", tmp / "a file", tmp / "a file", "Not a directory"},
        {"a device", "/dev/null", "/dev/null", "Not a directory"},
        {"a read-only folder", tmp / "read-only", tmp / "read-only", "Permission denied"},
        {"below a read-only folder", tmp / "read-only/new/deeper", tmp / "read-only", "Permission denied"},
    };
    const Tree before = snapshot(tmp.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome x = run_zorvik_unprivileged({uri(tmp / "photos.zip"), "--extract-to=" + uri(c.destination)});
        EXPECT_EQ(x.status, 1) << x.err;
        EXPECT_NE(x.err.find("\"" + c.named + "\": " + c.reason), std::string::npos) << x.err;
        Outcome add =
            run_zorvik_unprivileged({uri(tmp / "photos.zip"), "--add-to", uri(c.destination + "/x.zip")});
        EXPECT_EQ(add.status, 1) << add.err;
        EXPECT_NE(add.err.find("\"" + c.named + "\": " + c.reason), std::string::npos) << add.err;
    }
    EXPECT_EQ(snapshot(tmp.path()), before);
}

} // namespace
} // namespace zorvik::test
