// What the user's answers do. Where extracted entries go: "Extract Here" never scatters an
// archive's entries, and a name that is taken is replaced, kept beside or skipped as the user
// answers, asked once per run when the answer is for all; the same for archives and their entries
// when files are added; and the add dialog's password. The user is a scripted front end that
// records the questions.
#include <archive.h>
#include <archive_entry.h>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.hpp"
#include "scripted_user.hpp"
#include "zorvik/cli/carry_out.hpp"
#include "zorvik/cli/command_line.hpp"
#include "zorvik/engine/staging.hpp"

namespace zorvik::test {
namespace {

// The table pins the corner cases: a compression suffix takes the ".tar" before it along, so
// "v1.2.tar.zst" gives "v1.2", while "a.b.7z" loses its last part only. Case does not matter,
// "data" has nothing to lose, and ".zip" stays whole because cutting it would leave an empty
// folder name.
TEST(FolderName, TheArchivesTypeGoesFromItsName)
{
    const std::pair<const char *, const char *> cases[] = {
        {"photos.zip", "photos"},   {"music.tar.gz", "music"}, {"MUSIC.TAR.XZ", "MUSIC"},
        {"a.b.7z", "a.b"},          {"backup.tgz", "backup"},  {"data", "data"},
        {".hidden.zip", ".hidden"}, {".zip", ".zip"},          {"v1.2.tar.zst", "v1.2"},
    };
    for (const auto &[archive, folder] : cases)
        EXPECT_EQ(folder_name_for(archive), folder) << archive;
}

// Each case uses the same option and differs in the destination: the archive's own folder stands
// for Extract Here, "out" for Extract To. A single top entry, file or folder, lands directly in
// the destination. Two or more get a folder named after the archive, but only with Extract Here,
// so "mixed.zip" gives "mixed/docs/b.txt" in one case and "docs/b.txt" in another.
TEST(ExtractHere, EntriesLooseAtTheTopGetAFolderNamedAfterTheArchive)
{
    const std::vector<Entry> two_tops = {{"a.txt", 'f', 0644, "a"}, {"docs/", 'd', 0755}, {"docs/b.txt"}};
    // 251 characters and the 4 of ".tar" make 255, the usual limit for one name on Linux. The
    // folder made from it has 251 and still fits.
    const std::string longest(251, 'n'); // with ".tar", as long as a name can be
    // This needs a name of its own because the case keeps only a pointer into it; a temporary
    // string would be gone before the loop reads it.
    const std::string longest_inside = longest + "/2.ogg";
    struct Case {
        const char *what;
        std::string archive;
        std::vector<Entry> entries;
        bool here;                     // Extract Here, or Extract To "out"
        std::vector<std::string> made; // what the archive's folder (or "out") gains
        // Null where the listing alone settles the case, as for the single file; the check is then
        // left out.
        const char *inside = nullptr;  // a file that must be there
    } cases[] = {
        {"one top folder",
         "p.zip",
         {{"photos/", 'd', 0755}, {"photos/x.jpg"}, {"photos/s/y.jpg"}},
         true,
         {"photos"},
         "photos/s/y.jpg"},
        {"one top folder, no entry of its own", "p.tar", {{"top/a"}, {"top/b"}}, true, {"top"}, "top/b"},
        {"one top folder named with ./", "p.tar", {{"./t/", 'd', 0755}, {"./t/a"}}, true, {"t"}, "t/a"},
        {"one file", "n.zip", {{"notes.txt", 'f', 0644, "n"}}, true, {"notes.txt"}},
        {"a folder and a file", "mixed.zip", two_tops, true, {"mixed"}, "mixed/docs/b.txt"},
        {"files only", "music.tar.gz", {{"1.ogg"}, {"2.ogg"}, {"3.ogg"}}, true, {"music"}, "music/3.ogg"},
        {"Extract To is unchanged", "mixed.zip", two_tops, false, {"a.txt", "docs"}, "docs/b.txt"},
        {"the longest name", longest + ".tar", {{"1.ogg"}, {"2.ogg"}}, true, {longest}, longest_inside.c_str()},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        const bool gz = c.archive.ends_with(".gz");
        // The name decides what is written: ".zip" gives a zip, anything else a pax tar, with gzip
        // around it when the name ends in ".gz". Name and content therefore agree in each case.
        make_archive(tmp / c.archive,
                     c.archive.ends_with(".zip") ? ARCHIVE_FORMAT_ZIP : ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                     gz ? ARCHIVE_FILTER_GZIP : ARCHIVE_FILTER_NONE, c.entries);
        const std::string dest = c.here ? tmp.path() : tmp / "out";
        ScriptedUser user;
        EXPECT_EQ(run_as(user, {uri(tmp / c.archive), "--extract-to=" + uri(dest)}), 0) << c.what;
        std::vector<std::string> found = list_dir(dest);
        // With Extract Here the archive lies in the folder that is listed, so it has to go before
        // the comparison with what was gained.
        std::erase(found, c.archive);
        std::erase(found, "out");
        EXPECT_EQ(found, c.made) << c.what;
        if (c.inside) {
            EXPECT_TRUE(exists(dest + "/" + c.inside)) << c.what;
        }
        // The destinations hold nothing that clashes, so a question here would mean the program
        // ran into its own output.
        EXPECT_TRUE(user.asked.empty()) << c.what;
    }
}

// The user's folder "out" before the archive's entries are put there.
void users_folder(const TempDir &tmp)
{
    // "a.txt" and "dir/b.txt" clash with entries of the archive. "dir/mine.txt" does not, and must
    // survive each answer, even a replace of the folder around it.
    mkdir((tmp / "out").c_str(), 0755);
    write_file(tmp / "out/a.txt", "old a");
    mkdir((tmp / "out/dir").c_str(), 0755);
    write_file(tmp / "out/dir/b.txt", "old b");
    write_file(tmp / "out/dir/mine.txt", "mine");
    // A second name of the user's a.txt: a replace that wrote into the old file would show here.
    ASSERT_EQ(link((tmp / "out/a.txt").c_str(), (tmp / "a-link").c_str()), 0);
}

// Replacing a folder means merging into it: its other files stay, and its entries are asked about
// in turn. Keeping both renames the whole folder, so "b.txt" goes to "dir (2)/b.txt" without a
// question of its own. Skipping a folder skips all below it, which is why "dir/c.txt" is missing
// there although nothing had its name.
TEST(Conflicts, EachAnswerDoesWhatItSaysAndAForAllAnswerIsAskedOnce)
{
    // The order matters: questions come in the order of the entries, and the scripted answers are
    // used up in that order. With one answer each, "a.txt" is kept beside, "dir" is merged and
    // "dir/b.txt" is skipped; "dir/c.txt" clashes with nothing and is written.
    const std::vector<Entry> entries = {{"a.txt", 'f', 0644, "new a"},
                                        {"dir/", 'd', 0755},
                                        {"dir/b.txt", 'f', 0644, "new b"},
                                        {"dir/c.txt", 'f', 0644, "new c"}};
    const std::string out = "out";
    // The paths start below the temporary folder, whose name is known only once a case runs; the
    // loop puts it in front. The second value tells whether the thing in the way is a folder.
    const Question a{"/out/a.txt", false}, dir{"/out/dir", true}, b{"/out/dir/b.txt", false};
    struct Case {
        const char *what;
        std::deque<ConflictAnswer> answers;
        std::vector<Question> asked;
        std::map<std::string, std::string> files; // under out, with content
    } cases[] = {
        {"replace, for all",
         {{Conflict::replace, true}},
         {a},
         {{"a.txt", "new a"}, {"dir/b.txt", "new b"}, {"dir/c.txt", "new c"}, {"dir/mine.txt", "mine"}}},
        {"keep both, for all",
         {{Conflict::keep_both, true}},
         {a},
         {{"a.txt", "old a"},
          {"a (2).txt", "new a"},
          {"dir/b.txt", "old b"},
          {"dir/mine.txt", "mine"},
          {"dir (2)/b.txt", "new b"},
          {"dir (2)/c.txt", "new c"}}},
        {"skip, for all",
         {{Conflict::skip, true}},
         {a},
         {{"a.txt", "old a"}, {"dir/b.txt", "old b"}, {"dir/mine.txt", "mine"}}},
        {"one answer each",
         {{Conflict::keep_both, false}, {Conflict::replace, false}, {Conflict::skip, false}},
         {a, dir, b},
         {{"a.txt", "old a"},
          {"a (2).txt", "new a"},
          {"dir/b.txt", "old b"},
          {"dir/c.txt", "new c"},
          {"dir/mine.txt", "mine"}}},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        users_folder(tmp);
        make_archive(tmp / "new.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, entries);
        ScriptedUser user(c.answers);
        // Skipping is an answer and no failure, so the exit status is 0 for each case, even when
        // nothing was extracted.
        EXPECT_EQ(run_as(user, {uri(tmp / "new.tar"), "--extract-to=" + uri(tmp / out)}), 0) << c.what;
        std::vector<Question> expected;
        for (Question q : c.asked)
            expected.push_back({tmp.path() + q.existing, q.is_folder});
        EXPECT_EQ(user.asked, expected) << c.what;
        // Only regular files are compared, by path and content. An exact match of the whole map
        // also catches files that should not be there.
        std::map<std::string, std::string> files;
        for (const auto &[name, node] : snapshot(tmp / out))
            if (node.kind == 'f')
                files[name] = node.data;
        EXPECT_EQ(files, c.files) << c.what;
        // Both names share one inode. Writing into the old file would change the content seen
        // through the link, while putting a new file in its place leaves the link at "old a".
        EXPECT_EQ(read_file(tmp / "a-link"), "old a") << c.what << ": the old file was written into";
        EXPECT_TRUE(user.errors.empty()) << c.what << ": " << ::testing::PrintToString(user.errors);
    }
}

// Two loose files make the program want a folder "shapes", which the user already has. Replace
// merges into it, keep both makes "shapes (2)", and skip leaves the old file as it was.
TEST(Conflicts, TheArchivesOwnFolderIsAskedAboutLikeAnyOther)
{
    struct Case {
        Conflict answer;
        std::vector<std::string> listing;
        const char *file;
        const char *content;
    } cases[] = {
        {Conflict::replace, {"shapes", "shapes.zip"}, "shapes/a.txt", "new"},
        {Conflict::keep_both, {"shapes", "shapes (2)", "shapes.zip"}, "shapes (2)/a.txt", "new"},
        {Conflict::skip, {"shapes", "shapes.zip"}, "shapes/a.txt", "old"},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        make_archive(tmp / "shapes.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                     {{"a.txt", 'f', 0644, "new"}, {"b.txt", 'f', 0644, "b"}});
        mkdir((tmp / "shapes").c_str(), 0755);
        write_file(tmp / "shapes/a.txt", "old");
        // The answer is for all, so after a replace of the folder the clash of "a.txt" inside it
        // is settled without a second question.
        ScriptedUser user({{c.answer, true}});
        EXPECT_EQ(run_as(user, {uri(tmp / "shapes.zip"), "--extract-to=" + uri(tmp.path())}), 0);
        EXPECT_EQ(user.asked, (std::vector<Question>{{tmp / "shapes", true}}));
        EXPECT_EQ(list_dir(tmp.path()), c.listing) << int(c.answer);
        EXPECT_EQ(read_file(tmp / c.file), c.content) << int(c.answer);
    }
}

// The clash goes both ways: "x" is a folder on disk and a file in the archive, "y" the reverse.
// Neither can be merged or replaced without losing something of another kind, so the newcomer gets
// the " (2)".
TEST(Conflicts, AFileAndAFolderOfOneNameAreKeptBothWithoutAsking)
{
    TempDir tmp;
    mkdir((tmp / "out").c_str(), 0755);
    mkdir((tmp / "out/x").c_str(), 0755);
    write_file(tmp / "out/y", "a file");
    make_archive(tmp / "a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"x", 'f', 0644, "file x"}, {"y/", 'd', 0755}, {"y/in.txt"}});
    // A replace is ready on purpose: if the program did ask, the empty list of questions and the
    // listing below would both show it.
    ScriptedUser user({{Conflict::replace, true}});
    EXPECT_EQ(run_as(user, {uri(tmp / "a.tar"), "--extract-to=" + uri(tmp / "out")}), 0);
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(list_dir(tmp / "out"), (std::vector<std::string>{"x", "x (2)", "y", "y (2)"}));
    EXPECT_EQ(read_file(tmp / "out/y"), "a file");
}

TEST(Conflicts, AddingToAnArchiveAsksAboutEntriesOfTheSameName)
{
    using Contents = std::map<std::string, std::string>;
    struct Case {
        const char *what;
        std::deque<ConflictAnswer> answers;
        size_t asked;
        // All entries of the archive afterwards, by name; a folder has "/" in place of content.
        Contents after;
    } cases[] = {
        {"replace, for all",
         {{Conflict::replace, true}},
         1,
         {{"todo.txt", "new todo"},
          {"dir", "/"},
          {"dir/a.txt", "new a"},
          {"dir/old.txt", "old"},
          {"x", "old x"},
          {"x (2)", "/"},
          {"x (2)/in.txt", "in"}}},
        {"keep both, for all",
         {{Conflict::keep_both, true}},
         1,
         {{"todo.txt", "old todo"},
          {"todo (2).txt", "new todo"},
          {"dir", "/"},
          {"dir/a.txt", "old a"},
          {"dir/a (2).txt", "new a"},
          {"dir/old.txt", "old"},
          {"x", "old x"},
          {"x (2)", "/"},
          {"x (2)/in.txt", "in"}}},
        {"skip, then replace",
         {{Conflict::skip, false}, {Conflict::replace, false}},
         2,
         {{"todo.txt", "old todo"},
          {"dir", "/"},
          {"dir/a.txt", "new a"},
          {"dir/old.txt", "old"},
          {"x", "old x"},
          {"x (2)", "/"},
          {"x (2)/in.txt", "in"}}},
    };
    for (Case &c : cases) {
        TempDir tmp;
        const std::string archive = tmp / "s1.zip";
        make_archive(archive, ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                     {{"dir/", 'd', 0755},
                      {"dir/a.txt", 'f', 0644, "old a"},
                      {"dir/old.txt", 'f', 0644, "old"},
                      {"todo.txt", 'f', 0644, "old todo"},
                      {"x", 'f', 0644, "old x"}});
        mkdir((tmp / "dir").c_str(), 0755);
        write_file(tmp / "dir/a.txt", "new a");
        write_file(tmp / "todo.txt", "new todo");
        mkdir((tmp / "x").c_str(), 0755);
        write_file(tmp / "x/in.txt", "in");
        ScriptedUser user(c.answers);
        EXPECT_EQ(
            run_as(user, {uri(tmp / "todo.txt"), uri(tmp / "dir"), uri(tmp / "x"), "--add-to", uri(archive)}),
            0)
            << c.what;
        // The file "x" and the folder "x" are kept both without a question.
        EXPECT_EQ(user.asked.size(), c.asked) << c.what;
        if (!user.asked.empty()) {
            EXPECT_EQ(user.asked[0], (Question{archive + "/todo.txt", false})) << c.what;
        }
        EXPECT_EQ(contents(archive), c.after) << c.what;
    }
}

// Replace gives a new archive, not an addition to the old one: "old.txt" is gone from "b.zip".
// Keep both puts the new one in "b (2).zip". Skip leaves nothing to make, so the run ends with 1,
// where a skip while extracting ends with 0.
TEST(Conflicts, TheAddDialogAsksBeforeReplacingAnArchive)
{
    struct Case {
        Conflict answer;
        int status;
        std::vector<std::string> listing;
        const char *archive;
        std::map<std::string, std::string> holds;
    } cases[] = {
        {Conflict::replace, 0, {"a.txt", "b.zip"}, "b.zip", {{"a.txt", "a"}}},
        {Conflict::keep_both, 0, {"a.txt", "b (2).zip", "b.zip"}, "b (2).zip", {{"a.txt", "a"}}},
        {Conflict::skip, 1, {"a.txt", "b.zip"}, "b.zip", {{"old.txt", "old"}}},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        write_file(tmp / "a.txt", "a");
        make_archive(tmp / "b.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"old.txt", 'f', 0644, "old"}});
        ScriptedUser user({{c.answer, false}});
        // Folder, name and extension are separate; together they give "b.zip", the name that is
        // taken.
        user.add_choice = AddChoice{tmp.path(), "b", ".zip"};
        EXPECT_EQ(run_as(user, {"--default-dir=" + uri(tmp.path()), "--add", uri(tmp / "a.txt")}), c.status);
        EXPECT_EQ(user.asked, (std::vector<Question>{{tmp / "b.zip", false}}));
        EXPECT_EQ(list_dir(tmp.path()), c.listing) << int(c.answer);
        EXPECT_EQ(contents(tmp / c.archive), c.holds) << int(c.answer);
    }
}

// Each side of the question as the user is to see it: a file's size and time, a folder's time.
struct Shown {
    // Empty for a side without a size to show, which is not the same as a file of 0 bytes.
    std::optional<uint64_t> size;
    int64_t mtime;
    bool operator==(const Shown &) const = default;
};

// gtest finds this by the type's namespace, so a failed comparison reads like "10 @1700000000"
// instead of a dump of bytes.
void PrintTo(const Shown &s, std::ostream *os)
{
    *os << (s.size ? std::to_string(*s.size) : "no size") << " @" << s.mtime;
}

// The two sides must not be swapped: the old one is what is there already, the new one what would
// take its name. Extracting and adding use the same two files, "old a" with 5 bytes and "ten
// bytes!" with 10, so their expected sides are mirror images.
TEST(Conflicts, TheQuestionShowsTheSizeAndTimeOfBoth)
{
    constexpr int64_t old_time = 1600000000, archive_time = 1700000000; // the fixture's entries' time
    // Sets access and modification time alike, to whole seconds, so that the file's time differs
    // from the archive entry's by a known amount.
    auto age = [](const std::string &path, int64_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    struct Case {
        const char *what;
        std::vector<std::string> args; // below the folder of the case, "@" for its path
        Shown old_one, new_one;
    } cases[] = {
        // The file in the destination, and the archive's entry of that name.
        {"extracting", {"@/new.tar", "--extract-to=@/out"}, {5, old_time}, {10, archive_time}},
        // The archive's entry, and the file that is added under its name.
        {"adding", {"@/out/a.txt", "--add-to", "@/new.tar"}, {10, archive_time}, {5, old_time}},
        // The archive that the compress dialog would replace: the new one does not exist yet.
        {"the compress dialog", {"--default-dir=@", "--add", "@/out/a.txt"}, {std::nullopt, 0}, {}},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        mkdir((tmp / "out").c_str(), 0755);
        write_file(tmp / "out/a.txt", "old a");
        age(tmp / "out/a.txt", old_time);
        make_archive(tmp / "new.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                     {{"a.txt", 'f', 0644, "ten bytes!"}});
        struct stat st;
        // Taken before the run. The archive's size and time are not fixed by the test, so the
        // dialog's case has to read them from disk.
        ASSERT_EQ(stat((tmp / "new.tar").c_str(), &st), 0);
        std::vector<std::string> args;
        for (std::string a : c.args) {
            // The "@" may stand inside an option, as in "--extract-to=@/out"; an argument without
            // one, such as "--add", passes unchanged.
            const size_t at = a.find('@');
            if (at != std::string::npos)
                a.replace(at, 1, tmp.path());
            args.push_back(a);
        }
        ScriptedUser user({{Conflict::skip, false}});
        user.add_choice = AddChoice{tmp.path(), "new", ".tar"};
        // The exit status is left unchecked, as this test is about what the question showed.
        run_as(user, args);
        // Must stop the test when it fails, because the next line takes the first element.
        ASSERT_EQ(user.sides.size(), 1u) << c.what;
        const auto &[old_one, new_one] = user.sides[0];
        Shown expected_old = c.old_one;
        // An expected old side without a size is the mark for this case; the values just read from
        // disk take its place.
        if (!expected_old.size) // the archive itself, as it is on disk
            expected_old = {uint64_t(st.st_size), st.st_mtim.tv_sec};
        EXPECT_EQ((Shown{old_one.size, old_one.mtime}), expected_old) << c.what;
        EXPECT_EQ((Shown{new_one.size, new_one.mtime}), c.new_one) << c.what;
    }
}

// Where the format cannot take the password the run must fail, say so and make no archive, rather
// than write one that anybody can open. For the zip, libarchive reads the result back as an
// independent witness.
TEST(AddDialog, APasswordProtectsEveryEntryOfAZipAndIsRefusedElsewhere)
{
    struct Case {
        const char *extension;
        int status;
        bool made;
    } cases[] = {
        {".zip", 0, true},
        {".7z", 1, false},
        {".tar.gz", 1, false},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        write_file(tmp / "a.txt", "secret a");
        mkdir((tmp / "d").c_str(), 0755);
        write_file(tmp / "d/b.txt", "secret b");
        ScriptedUser user;
        user.add_choice = AddChoice{tmp.path(), "s", c.extension, "pass word"};
        EXPECT_EQ(
            run_as(user, {"--default-dir=" + uri(tmp.path()), "--add", uri(tmp / "a.txt"), uri(tmp / "d")}),
            c.status)
            << c.extension;
        const std::string archive = tmp / (std::string("s") + c.extension);
        EXPECT_EQ(exists(archive), c.made) << c.extension;
        if (!c.made) {
            // The message has to mention the password, so that a failure for some other reason
            // does not pass.
            EXPECT_NE(::testing::PrintToString(user.errors).find("password"), std::string::npos)
                << c.extension;
            continue;
        }
        // Two passes, with the password and without. The cast gives both elements one type, which
        // the braced list needs.
        for (const char *password : {"pass word", (const char *)nullptr}) {
            struct archive *a = archive_read_new();
            archive_read_support_format_all(a);
            if (password)
                archive_read_add_passphrase(a, password);
            ASSERT_EQ(archive_read_open_filename(a, archive.c_str(), 65536), ARCHIVE_OK);
            archive_entry *e;
            std::map<std::string, std::string> files;
            while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
                // Folders have no data to encrypt.
                if (archive_entry_filetype(e) != AE_IFREG)
                    continue;
                // Holds in the pass without the password too: a zip's entry names and flags can be
                // read, only the data are locked.
                EXPECT_TRUE(archive_entry_is_data_encrypted(e)) << archive_entry_pathname(e);
                char buf[64];
                // 64 bytes are plenty for the 8 of "secret a". Without the password the read fails
                // with a negative count.
                la_ssize_t n = archive_read_data(a, buf, sizeof buf);
                // A failed read is recorded as an empty string, so the comparison still proves
                // that both entries were met.
                files[archive_entry_pathname(e)] = n > 0 ? std::string(buf, size_t(n)) : "";
            }
            archive_read_free(a);
            if (password)
                EXPECT_EQ(
                    files,
                    (std::map<std::string, std::string>{{"a.txt", "secret a"}, {"d/b.txt", "secret b"}}));
            else
                EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.txt", ""}, {"d/b.txt", ""}}))
                    << "readable without the password";
        }
    }
}

} // namespace
} // namespace zorvik::test
