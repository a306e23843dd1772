// The commands, argument by argument, and their texts as the traces show them byte for byte: the
// archive manager receives exactly the arguments that its text splits into, each URI one argument.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "actions/commands.hpp"
#include "common/own_nemo.hpp"
#include "tests/actions/expected.hpp"
#include "tests/support/fake_file.h"
#include "common/process_state.hpp"

namespace {

using zv::test::Action;
using zv::test::FakeFileSpec;
using zv::test::file_uri;

// Builds through the launch entry of the action's own row in menu_items, so the tests exercise the
// builder that the menu item carries. x is the extraction name and may be null; the result is
// empty when the selection yields no command.
std::optional<zv::Command> command_of(Action action, GList *files, const char *x)
{
    return zv::test::launch_of(action).build(files, x);
}

// An action without a command gives a placeholder that matches no expected text, so the comparison
// fails with a readable message and an empty optional is never dereferenced.
std::string text_of(Action action, GList *files, const char *x)
{
    const auto command = command_of(action, files, x);
    return command ? command->text() : std::string("<null>");
}

// What the start call makes of a text: the arguments, split and unquoted as a shell would.
std::vector<std::string> split(const std::string &text)
{
    int argc = 0;
    char **argv = nullptr;
    GError *error = nullptr;
    // GLib only splits and unquotes here: variables, backquotes and wildcards stay literal. An
    // unclosed quote or a text without any word makes it fail and set error, and argv is then not
    // filled in.
    if (!g_shell_parse_argv(text.c_str(), &argc, &argv, &error)) {
        // A fatal gtest assertion needs a function returning void, so the failure is recorded and
        // the empty vector lets the caller's comparison fail as well.
        ADD_FAILURE() << "does not split: " << text << ": " << error->message;
        g_error_free(error);
        return {};
    }
    // The strings are copied out first, because g_strfreev frees the array together with every
    // string in it.
    std::vector<std::string> result(argv, argv + argc);
    g_strfreev(argv);
    return result;
}

// The last component matters: an archive of several files takes the folder's name and sits inside
// it, hence docs/docs.7z for two files and report.txt.7z for one.
const std::string docs = "/home/user/docs";

struct WorkedCase {
    Action action;
    bool two_files;
    // Compared byte for byte, so the uneven runs of spaces count, although splitting drops them. A
    // space right after "--extract-to=" ends that argument with an empty value and makes the next
    // URI an argument of its own.
    const char *text;
};

// The folder docs holds report.txt and notes.txt (and the archives photos.zip and music.zip); the
// extraction name is photos.
const WorkedCase worked_cases[] = {
    {Action::add_7z, false,
     "zorvik 'file:///home/user/docs/report.txt'     --add-to   'file:///home/user/docs/report.txt.7z'"},
    {Action::add_7z, true,
     "zorvik 'file:///home/user/docs/report.txt'    'file:///home/user/docs/notes.txt'     --add-to   "
     "'file:///home/user/docs/docs.7z'"},
    {Action::add_rar, false,
     "zorvik 'file:///home/user/docs/report.txt'   --add-to  'file:///home/user/docs/report.txt.rar'"},
    {Action::add_rar, true,
     "zorvik 'file:///home/user/docs/report.txt'   'file:///home/user/docs/notes.txt'   --add-to  "
     "'file:///home/user/docs/docs.rar'"},
    {Action::add_zip, false,
     "zorvik 'file:///home/user/docs/report.txt'    --add-to  'file:///home/user/docs/report.txt.zip' "},
    {Action::add_zip, true,
     "zorvik 'file:///home/user/docs/report.txt'   'file:///home/user/docs/notes.txt'    --add-to  "
     "'file:///home/user/docs/docs.zip' "},
    {Action::add_normal, false,
     "zorvik --default-dir='file:///home/user/docs' --add 'file:///home/user/docs/report.txt'"},
    {Action::add_normal, true,
     "zorvik --default-dir='file:///home/user/docs' --add 'file:///home/user/docs/report.txt' "
     "'file:///home/user/docs/notes.txt'"},
    {Action::extract_open, false, "zorvik  'file:///home/user/docs/photos.zip'"},
    {Action::extract_open, true, "zorvik  'file:///home/user/docs/photos.zip'"},
    {Action::extract_name, false,
     "zorvik  'file:///home/user/docs/photos.zip'   --extract-to='file:///home/user/docs/photos'"},
    {Action::extract_name, true,
     "zorvik  'file:///home/user/docs/photos.zip'   --extract-to=  'file:///home/user/docs/music.zip'   "
     "--extract-to='file:///home/user/docs/photos'"},
    {Action::extract_current, false,
     "zorvik 'file:///home/user/docs/photos.zip'  --extract-to='file:///home/user/docs'"},
    {Action::extract_current, true,
     "zorvik 'file:///home/user/docs/photos.zip'  --extract-to= 'file:///home/user/docs/music.zip'  "
     "--extract-to='file:///home/user/docs'"},
};

// Picks which pair of files a worked case selects, archives or plain documents, so it has to agree
// with the file names written in worked_cases.
bool is_extract(Action action)
{
    return action == Action::extract_open || action == Action::extract_name ||
        action == Action::extract_current;
}

TEST(CommandText, WorkedExamples)
{
    for (const auto &c : worked_cases) {
        SCOPED_TRACE(std::string(zv::test::action_name(c.action)) +
                     (c.two_files ? ", two files" : ", one file"));
        const bool archives = is_extract(c.action);
        auto first = zv::test::local_file(docs, archives ? "photos.zip" : "report.txt",
                                          archives ? "application/zip" : "text/plain");
        auto second = zv::test::local_file(docs, archives ? "music.zip" : "notes.txt",
                                           archives ? "application/zip" : "text/plain");
        // The order is part of the expectation: the first file leads every text, and for one added
        // file it also names the archive.
        auto files = c.two_files ? zv::test::fake_selection({first, second})
                                 : zv::test::fake_selection({first});
        const auto command = command_of(c.action, files.get(), "photos");
        // Stops the whole test, not just this case, since the next two lines dereference the
        // command.
        ASSERT_TRUE(command);
        EXPECT_EQ(command->text(), c.text);
        // Ties the two forms together: the vector handed over must equal what a shell-style split
        // makes of the expected text, so neither can change alone.
        EXPECT_EQ(command->argv(), split(c.text));
    }
}

TEST(CommandText, EmptySelectionGivesNoCommand)
{
    // A null GList is GLib's empty list, so each builder must cope with having no first file.
    for (Action action : zv::test::all_actions())
        EXPECT_FALSE(command_of(action, nullptr, "photos")) << zv::test::action_name(action);
}

struct NameCase {
    const char *x;
    // A null name and no_extension both leave the last segment empty, so the destination ends in a
    // slash. In "it's" the URI keeps the apostrophe, and the shell quoting closes the quote, adds
    // an escaped one and reopens it: 'it'\''s'.
    const char *extract_name_text;
};

// Only "Extract To" uses the name; "Extract Here" cuts it away again, whatever it holds.
const NameCase name_cases[] = {
    {nullptr, "zorvik  'file:///home/user/docs/photos.zip'   --extract-to='file:///home/user/docs/'"},
    {zv::no_extension,
     "zorvik  'file:///home/user/docs/photos.zip'   --extract-to='file:///home/user/docs/'"},
    {"it's", "zorvik  'file:///home/user/docs/photos.zip'   --extract-to='file:///home/user/docs/it'\\''s'"},
    {"photos.zip",
     "zorvik  'file:///home/user/docs/photos.zip'   --extract-to='file:///home/user/docs/photos.zip'"},
};

TEST(CommandText, ExtractionNameIsReadAsGiven)
{
    auto files = zv::test::fake_selection({zv::test::local_file(docs, "photos.zip", "application/zip")});
    for (const auto &c : name_cases) {
        SCOPED_TRACE(c.x ? c.x : "(null)");
        EXPECT_EQ(text_of(Action::extract_name, files.get(), c.x), c.extract_name_text);
        // The same text is expected for each row, which shows that the name leaves no trace in the
        // parent folder, not even a trailing slash.
        EXPECT_EQ(text_of(Action::extract_current, files.get(), c.x),
                  "zorvik 'file:///home/user/docs/photos.zip'  --extract-to='file:///home/user/docs'");
    }
}

// A name joined into a URI is one path segment, escaped as GLib escapes file URIs: the result must
// name exactly the file meant. Letters, digits, ".", "-" and "_" stay as they are.
TEST(CommandText, JoinedNamesAreEscapedPathSegments)
{
    // A literal percent sign must itself be escaped: "a%20b" becomes "a%2520b", as otherwise it
    // would decode to "a b". Likewise "#" and "?" would end the path and start a fragment or a
    // query.
    const char *const names[] = {
        "50%off", "a%20b", "two words", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "x#y?z", "Plain-name_2.0"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // The folder carries the name under test because the archive of two files is named after
        // its folder; the name is thus joined on as dir/name.zip.
        const std::string dir = "/tmp/" + std::string(name);
        auto files = zv::test::fake_selection({zv::test::local_file(dir, "a.txt", "text/plain"),
                                               zv::test::local_file(dir, "b.txt", "text/plain")});

        auto zip = command_of(Action::add_zip, files.get(), nullptr)->argv();
        // Program, two URIs, "--add-to" and the destination make five arguments, with the
        // destination at index 4.
        ASSERT_EQ(zip.size(), 5u);
        EXPECT_EQ(zip[4], file_uri(dir + "/" + name + ".zip"));
        // Decoding checks the result independently of file_uri: the URI must lead back to the very
        // path meant, and null here means that it is not a valid file URI.
        zv::gstr back(g_filename_from_uri(zip[4].c_str(), nullptr, nullptr));
        ASSERT_NE(back, nullptr) << zip[4];
        EXPECT_STREQ(back.get(), (dir + "/" + name + ".zip").c_str());

        auto extract = command_of(Action::extract_name, files.get(), name)->argv();
        // Again five: the program, then each URI followed by its own option. The first option is
        // empty and only the last, at index 4, holds the destination.
        ASSERT_EQ(extract.size(), 5u);
        EXPECT_EQ(extract[4], "--extract-to=" + file_uri(dir + "/" + name));
    }
}

// Deep folders, and non-ASCII names at three bytes per escaped byte, make destinations of any
// length; the quoted one here is well over a kilobyte.
TEST(CommandText, LongDestinations)
{
    std::string dir = "/tmp";
    // Each pass adds 22 bytes: a slash, seven two-byte letters and "-folder". Starting from the 4
    // bytes of "/tmp", 68 passes reach exactly 1500.
    while (dir.size() < 1500)
        dir += "/\xd0\xba\xd0\xb0\xd1\x82\xd0\xb0\xd0\xbb\xd0\xbe\xd0\xb3-folder";
    const std::string parent = file_uri(dir);
    // The 2 stands for the surrounding quotes. This guards the test itself: with a shorter folder
    // the checks below would pass without trying a long destination.
    ASSERT_GT(parent.size() + 2, 1024u);
    auto files = zv::test::fake_selection({zv::test::local_file(dir, "deep.zip", "application/zip")});
    const std::string uri = file_uri(dir + "/deep.zip");

    EXPECT_EQ(text_of(Action::extract_current, files.get(), "deep"),
              "zorvik '" + uri + "'  --extract-to='" + parent + "'");
    EXPECT_EQ(text_of(Action::extract_name, files.get(), "deep"),
              "zorvik  '" + uri + "'   --extract-to='" + parent + "/deep'");
}

} // namespace
