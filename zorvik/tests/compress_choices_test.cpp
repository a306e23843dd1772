// The compress dialog: it opens with the user's last format, level and folder, kept in the user's
// configuration, and a kept file that cannot be read is left aside with a line that says so; the
// level reaches the compressor; a set of volumes is written whole or not at all.
#include <archive.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.hpp"
#include "scripted_user.hpp"
#include "zorvik/frontends/compress_choices.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/engine/volume_output.hpp"

namespace zorvik::test {
namespace {

// One run of the dialog: what it was opened with, and what it wrote to standard error.
struct Opened {
    AddChoice proposal;
    std::string traced;
};

Opened open_dialog(const TempDir &tmp, const std::optional<AddChoice> &choice)
{
    write_file(tmp / "doc.txt", "doc\n");
    ScriptedUser user;
    user.add_choice = choice;
    ::testing::internal::CaptureStderr();
    run_as(user, {"--default-dir=" + uri(tmp.path()), "--add", uri(tmp / "doc.txt")});
    Opened o{user.proposed.value_or(AddChoice{}), ::testing::internal::GetCapturedStderr()};
    EXPECT_TRUE(user.proposed) << "the dialog was not opened";
    return o;
}

void keep(const std::string &text)
{
    const std::string path = compress_choices_path();
    remove_tree(path);
    ASSERT_EQ(g_mkdir_with_parents(dir_name(path).c_str(), 0700), 0);
    write_file(path, text);
}

TEST(CompressChoices, TheDialogOpensWithTheLastChoices)
{
    TempDir tmp;
    remove_tree(compress_choices_path());
    const Opened first = open_dialog(tmp, std::nullopt);
    EXPECT_EQ(first.proposal.extension, ".zip");
    EXPECT_EQ(first.proposal.level, Level::normal);
    EXPECT_EQ(first.proposal.folder, tmp.path());
    EXPECT_EQ(first.traced, "");
    mkdir((tmp / "elsewhere").c_str(), 0755);
    const Opened chosen =
        open_dialog(tmp, AddChoice{tmp / "elsewhere", "doc", ".7z", "", false, Level::smallest});
    EXPECT_TRUE(exists(tmp / "elsewhere/doc.7z"));
    const Opened again = open_dialog(tmp, std::nullopt);
    EXPECT_EQ(again.proposal.extension, ".7z");
    EXPECT_EQ(again.proposal.level, Level::smallest);
    EXPECT_EQ(again.proposal.folder, tmp / "elsewhere");
    // The files' own folder is still at hand.
    EXPECT_EQ(again.proposal.files_folder, tmp.path());
    EXPECT_EQ(again.traced, "");
    // A kept folder that has gone since: the files' folder instead, without a word.
    remove_tree(tmp / "elsewhere");
    EXPECT_EQ(open_dialog(tmp, std::nullopt).proposal.folder, tmp.path());
}

TEST(CompressChoices, AKeptFileThatCannotBeUsedIsLeftAsideWithALine)
{
    const std::string other = "[compress]\nlevel=fastest\n";
    const struct {
        const char *what;
        std::string kept;  // the file's text; "/" for a folder in the file's place
        const char *trace; // what the line on standard error holds
        std::string extension;
        Level level;
    } cases[] = {
        {"a damaged file", "format=.7z\n\x01[[[", "are left aside", ".zip", Level::normal},
        {"a folder in its place", "/", "are left aside", ".zip", Level::normal},
        {"a type the dialog does not offer", "[compress]\nformat=.rar\nlevel=fastest\n",
         "\".rar\": it is left aside", ".zip", Level::fastest},
        {"a level it does not offer", "[compress]\nformat=.tar.xz\nlevel=ultra\n",
         "\"ultra\": it is left aside", ".tar.xz", Level::normal},
    };
    for (const auto &c : cases) {
        TempDir tmp;
        if (c.kept == "/") {
            remove_tree(compress_choices_path());
            ASSERT_EQ(g_mkdir_with_parents(compress_choices_path().c_str(), 0700), 0);
        } else {
            keep(c.kept);
        }
        const Opened o = open_dialog(tmp, std::nullopt);
        EXPECT_NE(o.traced.find(c.trace), std::string::npos) << c.what << ": " << o.traced;
        EXPECT_NE(o.traced.find(compress_choices_path()), std::string::npos) << c.what << ": " << o.traced;
        EXPECT_EQ(o.proposal.extension, c.extension) << c.what;
        EXPECT_EQ(o.proposal.level, c.level) << c.what;
        remove_tree(compress_choices_path());
    }
}

// Text that compresses well, and differently well at each level.
std::string words(size_t size)
{
    std::string text;
    uint32_t x = 12345;
    while (text.size() < size) {
        x = x * 1103515245 + 12345;
        text += "word" + std::to_string((x >> 16) % 5000) + (x % 7 == 0 ? "\n" : " ");
    }
    return text;
}

TEST(CompressChoices, TheLevelReachesTheCompressor)
{
    TempDir tmp;
    write_file(tmp / "text.txt", words(256 << 10));
    for (const char *extension : {".zip", ".7z", ".tar.gz", ".tar.xz", ".tar.zst"}) {
        off_t sizes[2];
        for (const Level level : {Level::fastest, Level::smallest}) {
            ScriptedUser user;
            const std::string name = std::string("t") + (level == Level::fastest ? "-fast" : "-small");
            user.add_choice = AddChoice{tmp.path(), name, extension, "", false, level};
            EXPECT_EQ(run_as(user, {"--default-dir=" + uri(tmp.path()), "--add", uri(tmp / "text.txt")}), 0);
            struct stat st;
            ASSERT_EQ(stat((tmp / (name + extension)).c_str(), &st), 0) << extension;
            EXPECT_EQ(contents(tmp / (name + extension)).at("text.txt"), read_file(tmp / "text.txt"))
                << extension;
            sizes[level == Level::smallest] = st.st_size;
        }
        EXPECT_LT(sizes[1], sizes[0]) << extension << ": the smallest level made no smaller archive";
    }
}

// The volumes of a set, in order, joined: the archive they were cut from.
std::string joined(const std::string &archive, int count)
{
    std::string all;
    for (int n = 1; n <= count; ++n)
        all += read_file(volume_name(archive, n));
    return all;
}

TEST(CompressChoices, ASetOfVolumesIsWrittenWholeAndReplacesAnOlderOneWhole)
{
    std::string noise(300 * 1000, '\0'); // incompressible: five volumes of 64 kB, and a short one
    uint32_t x = 88172645u;
    for (char &c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    for (const char *extension : {".7z", ".zip"}) {
        TempDir tmp;
        write_file(tmp / "noise.bin", noise);
        mkdir((tmp / "out").c_str(), 0755);
        const std::string archive = tmp / ("out/set" + std::string(extension));
        // An older set of that name with more volumes than the new one needs.
        for (int n = 1; n <= 9; ++n)
            write_file(volume_name(archive, n), "old volume");
        ScriptedUser user({{Conflict::replace, false}});
        AddChoice choice{tmp / "out", "set", extension};
        choice.volume_size = 64 * 1000;
        user.add_choice = choice;
        EXPECT_EQ(run_as(user, {"--default-dir=" + uri(tmp.path()), "--add", uri(tmp / "noise.bin")}), 0)
            << extension << ": " << ::testing::PrintToString(user.errors);
        EXPECT_EQ(user.asked, (std::vector<Question>{{volume_name(archive, 1), false}})) << extension;
        const std::vector<std::string> listed = list_dir(tmp / "out");
        ASSERT_EQ(listed.size(), 5u) << extension << ": " << ::testing::PrintToString(listed);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(read_file(volume_name(archive, n)).size(), 64u * 1000) << extension << " volume " << n;
        write_file(tmp / ("whole" + std::string(extension)), joined(archive, 5));
        EXPECT_EQ(contents(tmp / ("whole" + std::string(extension))).at("noise.bin"), noise) << extension;
        // 7-Zip reads the set from its first volume.
        const Outcome seven = run_command({seven_zip(), "t", volume_name(archive, 1)});
        EXPECT_EQ(seven.status, 0) << extension << ": " << seven.out << seven.err;
    }
}

} // namespace
} // namespace zorvik::test
