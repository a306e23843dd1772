// What the archive window asks of the work, with a scripted user in the window: files dropped
// onto it are added as --add-to adds them, selected entries are deleted by writing the archive anew
// beside itself, and Test reads every entry and says which are damaged. Nothing of the changes is
// ever seen half done: the archive is whole before, and whole after.
#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.hpp"
#include "scripted_user.hpp"

namespace zorvik::test {
namespace {

using Contents = std::map<std::string, std::string>;

const std::vector<Entry> tree = {{"a.txt", 'f', 0644, "alpha"},
                                 {"dir/", 'd', 0755},
                                 {"dir/b.txt", 'f', 0644, "bravo"},
                                 {"dir/c.txt", 'f', 0644, "charlie"},
                                 {"keep.txt", 'f', 0644, "kept"}};

struct Kind {
    const char *name;
    int format, filter;
};
const Kind kinds[] = {{"t.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE},
                      {"t.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP},
                      {"t.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE}};

// The names an entry listing holds, folders without their "/".
std::vector<std::string> names(const std::vector<ListedEntry> &entries)
{
    std::vector<std::string> out;
    for (const auto &e : entries)
        out.push_back(e.path.back() == '/' ? e.path.substr(0, e.path.size() - 1) : e.path);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ArchiveWindow, DeletingWritesTheArchiveAnewWithoutTheSelection)
{
    for (const Kind &k : kinds) {
        TempDir tmp;
        const std::string archive = tmp / k.name;
        make_archive(archive, k.format, k.filter, tree);
        ASSERT_EQ(chmod(archive.c_str(), 0640), 0);
        struct stat before;
        ASSERT_EQ(stat(archive.c_str(), &before), 0);
        ScriptedUser user;
        std::optional<std::vector<ListedEntry>> shown;
        user.in_windows = [&](const std::vector<OpenedArchive> &archives, const ArchiveActions &actions) {
            ASSERT_TRUE(archives[0].changeable) << k.name;
            shown = actions.remove(archive, {"dir", "a.txt"});
        };
        EXPECT_EQ(run_as(user, {uri(archive)}), 0) << k.name;
        EXPECT_EQ(contents(archive), (Contents{{"keep.txt", "kept"}})) << k.name;
        ASSERT_TRUE(shown) << k.name << ": the window was not given the entries left";
        EXPECT_EQ(names(*shown), std::vector<std::string>{"keep.txt"}) << k.name;
        // A new file renamed over the old one, with the old one's mode; nothing else left beside it.
        struct stat after;
        ASSERT_EQ(stat(archive.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << k.name << ": written in place";
        EXPECT_EQ(after.st_mode & 07777, 0640u) << k.name;
        EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{k.name}) << k.name;
        EXPECT_TRUE(user.errors.empty()) << k.name << ": " << ::testing::PrintToString(user.errors);
    }
}

TEST(ArchiveWindow, AnArchiveThatCannotBeChangedStaysAsItWas)
{
    const struct {
        const char *what;
        const char *name;
        int format, filter;
        bool cut;        // its second half missing: the rewrite fails half way
        bool changeable; // of a type written here
    } cases[] = {
        {"a damaged archive", "t.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP, true, true},
        // A type that is read here but not written: the window offers neither adding nor deleting.
        {"a cpio archive", "t.cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, ARCHIVE_FILTER_NONE, false, false},
    };
    for (const auto &c : cases) {
        TempDir tmp;
        const std::string archive = tmp / c.name;
        // cpio's writer wants no folders of the fixture's kind.
        std::vector<Entry> entries = {{"a.txt", 'f', 0644, "alpha"},
                                      {"big.bin", 'f', 0644, std::string(1 << 20, 'x')}};
        make_archive(archive, c.format, c.filter, entries);
        std::string before = read_file(archive);
        if (c.cut) {
            before.resize(before.size() / 2);
            write_file(archive, before);
        }
        ScriptedUser user;
        std::optional<std::vector<ListedEntry>> shown;
        bool asked = false;
        user.in_windows = [&](const std::vector<OpenedArchive> &archives, const ArchiveActions &actions) {
            EXPECT_EQ(archives[0].changeable, c.changeable) << c.what;
            if (c.changeable) {
                shown = actions.remove(archive, {"a.txt"});
                asked = true;
            }
        };
        run_as(user, {uri(archive)});
        EXPECT_EQ(read_file(archive), before) << c.what;
        EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{c.name}) << c.what << ": something was left";
        if (asked) {
            EXPECT_FALSE(shown) << c.what << ": the window would show entries that did not change";
            ASSERT_GE(user.errors.size(), 2u) << c.what;
            EXPECT_EQ(user.errors[user.errors.size() - 2], "Nothing was deleted from \"t.tar.gz\".")
                << c.what;
        }
    }
}

TEST(ArchiveWindow, DroppedFilesAreAddedAndATakenNameIsAskedAbout)
{
    for (const Kind &k : kinds) {
        TempDir tmp;
        const std::string archive = tmp / k.name;
        make_archive(archive, k.format, k.filter, tree);
        mkdir((tmp / "drop").c_str(), 0755);
        write_file(tmp / "drop/a.txt", "new alpha");
        write_file(tmp / "drop/new.txt", "new");
        ScriptedUser user({{Conflict::replace, false}});
        std::optional<std::vector<ListedEntry>> shown;
        user.in_windows = [&](const std::vector<OpenedArchive> &, const ArchiveActions &actions) {
            shown = actions.add(archive, {tmp / "drop/a.txt", tmp / "drop/new.txt"});
        };
        EXPECT_EQ(run_as(user, {uri(archive)}), 0) << k.name;
        EXPECT_EQ(user.asked, (std::vector<Question>{{archive + "/a.txt", false}})) << k.name;
        const Contents expected = {{"a.txt", "new alpha"},   {"dir", "/"},         {"dir/b.txt", "bravo"},
                                   {"dir/c.txt", "charlie"}, {"keep.txt", "kept"}, {"new.txt", "new"}};
        EXPECT_EQ(contents(archive), expected) << k.name;
        ASSERT_TRUE(shown) << k.name;
        EXPECT_EQ(names(*shown),
                  (std::vector<std::string>{"a.txt", "dir", "dir/b.txt", "dir/c.txt", "keep.txt", "new.txt"}))
            << k.name;
    }
}

// A zip whose entries are stored as they are, so that a changed byte is a changed byte of an entry.
std::string damaged_zip(const TempDir &tmp, const std::string &damaged_entry)
{
    const std::string archive = tmp / "t.zip";
    make_archive(archive, ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                 {{"a.txt", 'f', 0644, "first entry"},
                  {"b.txt", 'f', 0644, "second entry, to be damaged"},
                  {"c.txt", 'f', 0644, "third entry"}},
                 "zip:compression=store");
    if (!damaged_entry.empty()) {
        std::string bytes = read_file(archive);
        const size_t at = bytes.find(damaged_entry);
        EXPECT_NE(at, std::string::npos);
        bytes[at] ^= 0x20;
        write_file(archive, bytes);
    }
    return archive;
}

TEST(ArchiveWindow, TestReadsEveryEntryAndSaysWhichAreDamaged)
{
    const struct {
        const char *what;
        const char *damage; // text of the entry changed by one byte, or nothing
        std::vector<std::string> errors, reports;
    } cases[] = {
        {"whole", "", {}, {"No damage was found in \"t.zip\".", "All its 3 entries were read in full."}},
        {"one entry damaged", "second entry", {"\"t.zip\" is damaged."}, {}},
    };
    for (const auto &c : cases) {
        TempDir tmp;
        const std::string archive = damaged_zip(tmp, c.damage);
        const std::string before = read_file(archive);
        ScriptedUser user;
        user.in_windows = [&](const std::vector<OpenedArchive> &, const ArchiveActions &actions) {
            actions.test(archive);
        };
        EXPECT_EQ(run_as(user, {uri(archive)}), 0) << c.what;
        EXPECT_EQ(user.reports, c.reports) << c.what;
        if (c.errors.empty()) {
            EXPECT_TRUE(user.errors.empty()) << c.what << ": " << ::testing::PrintToString(user.errors);
        } else {
            // The heading, then one message: the damaged entry by its name, the others not at all.
            ASSERT_EQ(user.errors.size(), 2u) << c.what << ": " << ::testing::PrintToString(user.errors);
            EXPECT_EQ(user.errors[0], c.errors[0]);
            EXPECT_NE(user.errors[1].find("\"b.txt\""), std::string::npos) << user.errors[1];
        }
        EXPECT_EQ(read_file(archive), before) << c.what << ": the test changed the archive";
        EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{"t.zip"}) << c.what;
    }
}

} // namespace
} // namespace zorvik::test
