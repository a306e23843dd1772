// The archive manager started for real by each action, with a selection of file doubles as a menu
// item carries it, and the recording zorvik first on PATH reporting the argument vector that each
// start delivered.
#include <unistd.h>

#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libnemo-extension/nemo-menu-item.h>

#include "common/own_nemo.hpp"
#include "common/process_state.hpp"
#include "tests/actions/expected.hpp"
#include "tests/support/fake_file.h"
#include "tests/support/record.hpp"

namespace {

using zv::test::Action;
using zv::test::Argv;
using zv::test::Expect;
using zv::test::FakeFileSpec;
using zv::test::file_uri;

std::string base_name(const std::string &path)
{
    zv::gstr name(g_path_get_basename(path.c_str()));
    return name.get();
}

// What a selection of files in one local folder means, by GLib's own URIs: the archive of several
// files is named after the folder and sits inside it.
Expect expect_local(const std::string &dir, const std::vector<std::string> &names, const std::string &x)
{
    Expect e;
    for (const auto &name : names)
        e.uris.push_back(file_uri(dir + "/" + name));
    e.dir = file_uri(dir);
    e.archive = names.size() == 1 ? e.uris.front() : file_uri(dir + "/" + base_name(dir));
    e.parent = e.dir;
    e.extract_to = file_uri(dir + "/" + x);
    return e;
}

std::vector<FakeFileSpec> local_files(const std::string &dir, const std::vector<std::string> &names)
{
    std::vector<FakeFileSpec> doubles;
    for (const auto &name : names)
        doubles.push_back(zv::test::local_file(dir, name, "application/zip"));
    return doubles;
}

class Handlers : public testing::Test {
protected:
    void TearDown() override { DEBUG = 0; }

    // What picking the action's item does, with the extraction name x_ that the item carries.
    void activate_item(Action action, GList *files)
    {
        zv::start_archive_manager(zv::test::launch_of(action), files, x_.empty() ? nullptr : x_.c_str(),
                                  nullptr);
    }

    // The argument vector of the one start that the activation makes.
    Argv run(Action action, GList *files)
    {
        activate_item(action, files);
        auto records = zorvik_.wait(starts_ + 1);
        if (records.size() != starts_ + 1) {
            ADD_FAILURE() << zv::test::action_name(action) << ": " << records.size() - starts_
                          << " starts instead of one";
            starts_ = records.size();
            return {};
        }
        starts_ = records.size();
        return records.back();
    }

    void expect_all(const std::vector<FakeFileSpec> &doubles, const char *x, const Expect &expect)
    {
        auto files = zv::test::fake_selection(doubles);
        x_ = x != nullptr ? x : "";
        for (Action action : zv::test::all_actions()) {
            SCOPED_TRACE(zv::test::action_name(action));
            EXPECT_EQ(run(action, files.get()), zv::test::expected_argv(action, expect));
        }
    }

    zv::test::RecordingZorvik zorvik_;
    size_t starts_ = 0;
    std::string x_;
};

const std::string docs = "/home/user/docs";

TEST_F(Handlers, WorkedExamples)
{
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "two files" : "one file");
        const std::vector<std::string> names = two ? std::vector<std::string>{"report.txt", "notes.txt"}
                                                   : std::vector<std::string>{"report.txt"};
        expect_all(local_files(docs, names), "photos", expect_local(docs, names, "photos"));
    }
}

TEST_F(Handlers, ConcreteExample)
{
    auto both = zv::test::fake_selection(local_files(docs, {"report.txt", "notes.txt"}));
    EXPECT_EQ(run(Action::add_zip, both.get()),
              (Argv{"zorvik", "file:///home/user/docs/report.txt", "file:///home/user/docs/notes.txt",
                    "--add-to", "file:///home/user/docs/docs.zip"}));
    auto report = zv::test::fake_selection(local_files(docs, {"report.txt"}));
    EXPECT_EQ(run(Action::add_zip, report.get()),
              (Argv{"zorvik", "file:///home/user/docs/report.txt", "--add-to",
                    "file:///home/user/docs/report.txt.zip"}));

    auto photos = zv::test::fake_selection(local_files(docs, {"photos.zip"}));
    x_ = "photos";
    EXPECT_EQ(
        run(Action::extract_name, photos.get()),
        (Argv{"zorvik", "file:///home/user/docs/photos.zip", "--extract-to=file:///home/user/docs/photos"}));
    EXPECT_EQ(run(Action::extract_current, photos.get()),
              (Argv{"zorvik", "file:///home/user/docs/photos.zip", "--extract-to=file:///home/user/docs"}));
}

struct TraceCase {
    Action action;
    const char *trace;
};

// Written whatever DEBUG holds; the three handlers not listed write nothing.
const TraceCase trace_cases[] = {
    {Action::add_7z, "......glist..size..file......2\n"},
    {Action::add_rar, "......glist..size..file......2\n"},
    {Action::add_zip,
     ".........add_zip..callback....zorvik 'file:///home/user/docs/report.txt'   "
     "'file:///home/user/docs/notes.txt'    --add-to  'file:///home/user/docs/docs.zip' \n"},
    {Action::add_normal, ""},
    {Action::extract_open, "EXEC: zorvik  'file:///home/user/docs/report.txt'\n"},
    {Action::extract_name, ""},
    {Action::extract_current, ""},
};

TEST_F(Handlers, TraceLines)
{
    auto files = zv::test::fake_selection(local_files(docs, {"report.txt", "notes.txt"}));
    x_ = "photos";
    for (int debug : {0, 1}) {
        DEBUG = debug;
        for (const auto &c : trace_cases) {
            SCOPED_TRACE(std::string(zv::test::action_name(c.action)) + " DEBUG=" + std::to_string(debug));
            testing::internal::CaptureStdout();
            activate_item(c.action, files.get());
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
        }
    }
    EXPECT_EQ(zorvik_.wait(14).size(), 14u);
}

// What an action's trace says after its own line when the start fails: GLib's reason.
std::string failure_after(const std::string &output, const std::string &own_trace)
{
    if (output.compare(0, own_trace.size(), own_trace) != 0)
        return "<no trace of the action: " + output + ">";
    return output.substr(own_trace.size());
}

// A start that fails comes back at once; the action's own trace is written all the same, followed
// by what failed. Without a window, the trace is all there is to tell (tests/actions/
// start_failure_x11_test.cpp shows the message over one).
TEST_F(Handlers, StartThatFailsIsTraced)
{
    zv::gstr empty(g_dir_make_tmp("zv-nopath-XXXXXX", nullptr));
    ASSERT_NE(empty, nullptr);
    const std::string saved_path = g_getenv("PATH");
    g_setenv("PATH", empty.get(), TRUE);
    auto files = zv::test::fake_selection(local_files(docs, {"report.txt", "notes.txt"}));
    for (const auto &c : trace_cases) {
        SCOPED_TRACE(zv::test::action_name(c.action));
        testing::internal::CaptureStdout();
        activate_item(c.action, files.get());
        const std::string failure = failure_after(testing::internal::GetCapturedStdout(), c.trace);
        EXPECT_EQ(failure.rfind("...spawn...failed....", 0), 0u) << failure;
        EXPECT_NE(failure.find("zorvik"), std::string::npos) << failure;
        EXPECT_EQ(failure.find('\n'), failure.size() - 1) << failure;
    }
    g_setenv("PATH", saved_path.c_str(), TRUE);
    g_rmdir(empty.get());
    EXPECT_TRUE(zorvik_.records().empty());
}

// So many files with long names that every command naming each of them is longer than the kernel
// lets a program start with (each URI takes some 170 bytes). The start fails, and says so.
TEST_F(Handlers, CommandPastTheSystemsLimitIsTraced)
{
    const std::string dir = "/home/user/" + std::string(80, 'd');
    const long files_needed = sysconf(_SC_ARG_MAX) / 100 + 1000;
    std::vector<std::string> names;
    for (long i = 0; i < files_needed; ++i)
        names.push_back("holiday photograph number " + std::to_string(i) + " of the long summer.zip");
    auto files = zv::test::fake_selection(local_files(dir, names));
    x_ = "photos";
    for (Action action : {Action::add_zip, Action::add_7z, Action::add_normal, Action::extract_current}) {
        SCOPED_TRACE(zv::test::action_name(action));
        testing::internal::CaptureStdout();
        activate_item(action, files.get());
        const std::string output = testing::internal::GetCapturedStdout();
        const auto failed = output.rfind("...spawn...failed....");
        ASSERT_NE(failed, std::string::npos);
        EXPECT_EQ(output.find('\n', failed), output.size() - 1);
    }
    // The open action names the first archive only, and starts.
    EXPECT_EQ(run(Action::extract_open, files.get()), (Argv{"zorvik", file_uri(dir + "/" + names[0])}));
}

TEST_F(Handlers, SelectionThatIsEmptyStartsNothing)
{
    testing::internal::CaptureStdout();
    for (Action action : zv::test::all_actions())
        activate_item(action, nullptr);
    testing::internal::GetCapturedStdout();
    auto files = zv::test::fake_selection(local_files(docs, {"photos.zip"}));
    EXPECT_EQ(run(Action::extract_open, files.get()), (Argv{"zorvik", "file:///home/user/docs/photos.zip"}));
}

// Every reference a handler takes (the parent folder's handle above all) comes back.
TEST_F(Handlers, ReleasesWhatItTakes)
{
    auto files = zv::test::fake_selection(local_files(docs, {"report.txt", "notes.txt"}));
    auto *first = NEMO_FILE_INFO(files.get()->data);
    zv::gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(first));
    const unsigned file_refs = zv::test::ref_count(first);
    const unsigned parent_refs = zv::test::ref_count(parent.get());
    testing::internal::CaptureStdout();
    for (Action action : zv::test::all_actions())
        activate_item(action, files.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(zv::test::ref_count(first), file_refs);
    EXPECT_EQ(zv::test::ref_count(parent.get()), parent_refs);
    EXPECT_EQ(zorvik_.wait(7).size(), 7u);
}

// A name joined into a URI is escaped as a path segment: "50%off" stays a folder, not a broken
// escape; the archive "a%20b.zip" extracts into "a%20b", not "a b".
TEST_F(Handlers, JoinedNamesNameExactlyThatFile)
{
    struct {
        const char *dir;
        std::vector<std::string> names;
        const char *x;
    } const cases[] = {
        {"/tmp/50%off", {"a.txt", "b.txt"}, "50%off"},
        {"/home/user/docs", {"a%20b.zip"}, "a%20b"},
        {"/home/user/docs", {"a%20b.zip", "c.zip"}, "a%20b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.x);
        auto expect = expect_local(c.dir, c.names, c.x);
        expect_all(local_files(c.dir, c.names), c.x, expect);
        // What the archive manager makes of the URIs it receives.
        zv::gstr archive(g_filename_from_uri((expect.archive + ".zip").c_str(), nullptr, nullptr));
        zv::gstr folder(g_filename_from_uri(expect.extract_to.c_str(), nullptr, nullptr));
        ASSERT_NE(archive, nullptr);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(std::string(folder.get()), std::string(c.dir) + "/" + c.x);
    }
}

TEST_F(Handlers, DestinationOverAKilobyte)
{
    std::string dir = "/tmp";
    while (dir.size() < 1500)
        dir += "/\xe6\xb7\xb1\xe3\x81\x84\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80";
    ASSERT_GT(file_uri(dir).size() + 2, 1024u);
    auto files = zv::test::fake_selection(local_files(dir, {"deep.zip"}));
    x_ = "deep";
    EXPECT_EQ(run(Action::extract_current, files.get()),
              (Argv{"zorvik", file_uri(dir + "/deep.zip"), "--extract-to=" + file_uri(dir)}));
    EXPECT_EQ(run(Action::extract_name, files.get()),
              (Argv{"zorvik", file_uri(dir + "/deep.zip"), "--extract-to=" + file_uri(dir + "/deep")}));
}

FakeFileSpec root_folder()
{
    FakeFileSpec file;
    file.name = "/";
    file.uri = "file:///";
    file.mime_type = "inode/directory";
    file.is_directory = true;
    file.has_parent = false;
    return file;
}

FakeFileSpec without_parent(const char *uri)
{
    FakeFileSpec file;
    file.name = "host";
    file.uri = uri;
    file.mime_type = "inode/directory";
    file.has_parent = false;
    return file;
}

FakeFileSpec gone(FakeFileSpec file)
{
    file.gone = true;
    return file;
}

// Selections that no menu offers the actions for, and that must still not break a handler: the
// root and the files right in it (the root's folder is the root; with no folder name to go by, the
// archive of several files is named after the first one), a file that is gone (nothing changes:
// the archive manager reports it), URIs without a path (their head stands for the folder).
TEST_F(Handlers, OddSelections)
{
    const auto etc = zv::test::local_file("/", "etc", "inode/directory");
    const auto a_zip = zv::test::local_file("/", "a.zip", "application/zip");
    const auto b_zip = zv::test::local_file("/", "b.zip", "application/zip");
    struct {
        const char *label;
        std::vector<FakeFileSpec> files;
        Expect expect;
    } const cases[] = {
        {"the root", {root_folder()}, {{"file:///"}, "file:///", "file:///", "file:///", "file:////photos"}},
        {"the root first",
         {root_folder(), etc},
         {{"file:///", "file:///etc"}, "file:///", "file:///", "file:///", "file:////photos"}},
        {"files in the root",
         {a_zip, b_zip},
         {{"file:///a.zip", "file:///b.zip"}, "file:///", "file:///a.zip", "file:///", "file:////photos"}},
        {"a file that is gone",
         {gone(zv::test::local_file(docs, "photos.zip", "application/zip"))},
         expect_local(docs, {"photos.zip"}, "photos")},
        {"a URI without a path",
         {without_parent("sftp://host")},
         {{"sftp://host"}, "sftp://host/", "sftp://host", "sftp://host/", "sftp://host//photos"}},
        {"a URI with an empty path",
         {without_parent("file://"), a_zip},
         {{"file://", "file:///a.zip"}, "file:///", "file://", "file:///", "file:////photos"}},
    };
    testing::internal::CaptureStdout();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        expect_all(c.files, "photos", c.expect);
    }
    testing::internal::GetCapturedStdout();
}

// Names that would break a command line put together without quoting, or run something if a shell
// ever saw them.
std::vector<std::string> hostile_names()
{
    return {"it's.zip",
            "say \"hi\".zip",
            "two  spaces .zip",
            "tab\there.zip",
            "new\nline.zip",
            "$(touch pwned).zip",
            "`touch pwned`.zip",
            "a;touch pwned.zip",
            "a && touch pwned.zip",
            "-rf.zip",
            "*.zip",
            "back\\slash.zip",
            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x9b\xb8\xe9\xa1\x9e.zip",
            "emoji \xf0\x9f\x98\x80.zip",
            std::string(251, 'n') + ".zip"};
}

TEST_F(Handlers, HostileNames)
{
    zv::gstr cwd(g_get_current_dir());
    zv::gstr scratch(g_dir_make_tmp("zv-hostile-XXXXXX", nullptr));
    ASSERT_NE(scratch, nullptr);
    ASSERT_EQ(chdir(scratch.get()), 0);

    const std::string base = scratch.get();
    const std::string folder =
        base + "/it's $(touch pwned) `touch pwned`; && -x * \\ \xe6\x97\xa5 \xf0\x9f\x98\x80";
    const std::string raw_folder = base + "/raw";
    const auto names = hostile_names();
    ASSERT_EQ(names.back().size(), 255u);

    testing::internal::CaptureStdout();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        const std::string &next = names[(i + 1) % names.size()];
        const std::string x = name.substr(0, name.size() - 4);
        SCOPED_TRACE(name);

        // As Nemo hands them over: URIs escaped by GLib, in a folder with a hostile name.
        expect_all(local_files(folder, {name}), x.c_str(), expect_local(folder, {name}, x));
        expect_all(local_files(folder, {name, next}), x.c_str(), expect_local(folder, {name, next}, x));

        // URIs carrying the bytes unescaped: the quoting alone keeps each one a single argument.
        std::vector<FakeFileSpec> raw;
        Expect expect;
        for (const auto &n : {name, next}) {
            FakeFileSpec file = zv::test::local_file(raw_folder, n, "application/zip");
            file.uri = "file://" + raw_folder + "/" + n;
            raw.push_back(file);
            expect.uris.push_back(file.uri);
        }
        expect.dir = expect.parent = "file://" + raw_folder;
        expect.archive = expect.dir + "/raw";
        expect.extract_to = expect.dir + "/out";
        expect_all(raw, "out", expect);
    }
    testing::internal::GetCapturedStdout();

    EXPECT_FALSE(g_file_test((base + "/pwned").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((std::string(cwd.get()) + "/pwned").c_str(), G_FILE_TEST_EXISTS));
    ASSERT_EQ(chdir(cwd.get()), 0);
    g_rmdir(scratch.get());
}

} // namespace
