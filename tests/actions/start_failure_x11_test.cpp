// A pick whose start fails, on a real display: the message stands over the window the menu was
// built for, says what happened and what to do, and waits for nobody; closing it is all there is.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "common/own_nemo.hpp"
#include "menu/menu_builder.hpp"
#include "menu/menu_items.hpp"
#include "tests/support/fake_file.h"
#include "tests/support/gtk_test_main.hpp"
#include "tests/support/menu_view.hpp"
#include "tests/support/record.hpp"

namespace {

using zv::test::MenuItems;
using zv::test::Selection;

// A PATH of a private folder for the test, put back afterwards.
class StartFailure : public testing::Test {
protected:
    void SetUp() override
    {
        zv::gstr dir(g_dir_make_tmp("zv-start-failure-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        bin_ = dir.get();
        old_path_ = g_getenv("PATH");
        g_setenv("PATH", bin_.c_str(), TRUE);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(window_), box_);
        gtk_widget_show_all(window_);
    }
    void TearDown() override
    {
        gtk_widget_destroy(window_);
        while (g_main_context_iteration(nullptr, FALSE)) {}
        g_setenv("PATH", old_path_.c_str(), TRUE);
        std::error_code ec;
        std::filesystem::remove_all(bin_, ec);
    }

    // A zorvik on PATH that cannot run: the start fails for another reason than its absence.
    void unrunnable_zorvik() const
    {
        std::ofstream(bin_ + "/zorvik") << "#!/bin/sh\n";
        chmod((bin_ + "/zorvik").c_str(), 0644);
    }

    // The message dialogs shown now.
    static std::vector<GtkWidget *> messages()
    {
        std::vector<GtkWidget *> found;
        GList *list = gtk_window_list_toplevels();
        for (GList *l = list; l != nullptr; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                found.push_back(GTK_WIDGET(l->data));
        g_list_free(list);
        return found;
    }

    static std::string text_of(GtkWidget *dialog, const char *property)
    {
        gchar *text = nullptr;
        g_object_get(dialog, property, &text, nullptr);
        zv::gstr owned(text);
        return owned ? owned.get() : "";
    }

    std::string bin_, old_path_;
    GtkWidget *window_ = nullptr;
    GtkWidget *box_ = nullptr;
};

// Files of one folder with names long enough that the zip command for all of them is past the
// kernel's limit on a program's arguments.
std::vector<NemoFileInfo *> too_many_files()
{
    const long count = sysconf(_SC_ARG_MAX) / 100 + 1000;
    std::vector<NemoFileInfo *> files;
    for (long i = 0; i < count; ++i)
        files.push_back(zv::test::fake_file_new(zv::test::local_file(
            "/home/user/" + std::string(80, 'd'),
            "holiday photograph number " + std::to_string(i) + " of the long summer.txt", "text/plain")));
    return files;
}

struct FailureCase {
    const char *name;
    enum { Absent, Unrunnable, TooLong } why;
    const char *what;
    const char *todo; // null: GLib's own reason
};

const FailureCase failure_cases[] = {
    {"no_zorvik", FailureCase::Absent, "The archive manager zorvik is not installed.",
     "Install the package zorvik or zorvik-standin, then try again."},
    {"zorvik_that_cannot_run", FailureCase::Unrunnable, "The archive manager could not be started.", nullptr},
    {"command_too_long", FailureCase::TooLong, "Too many files are selected for the archive manager.",
     "Their names together are longer than the system lets one program be started with. Select fewer "
     "files, or compress the folder that holds them."},
};

class Told : public StartFailure, public testing::WithParamInterface<FailureCase> {};

// Picked from a menu built for a widget of the window, as Nemo builds it: the message comes at
// once, over that window.
TEST_P(Told, OverTheWindowWithoutWaiting)
{
    const FailureCase &c = GetParam();
    if (c.why == FailureCase::Unrunnable)
        unrunnable_zorvik();
    // The kernel looks for the program before it measures the arguments.
    std::optional<zv::test::RecordingZorvik> zorvik;
    if (c.why == FailureCase::TooLong)
        zorvik.emplace();
    Selection selection(c.why == FailureCase::TooLong
                            ? too_many_files()
                            : std::vector<NemoFileInfo *>{zv::test::fake_file_new(
                                  zv::test::local_file("/home/user/docs", "notes.txt", "text/plain"))});
    testing::internal::CaptureStdout();
    MenuItems items(zv::menu_items_for(zv::test::provider, box_, selection.get()));
    NemoMenuItem *zip = zv::test::find_item(items.get(), "NemoZv::add_zip");
    ASSERT_NE(zip, nullptr);
    nemo_menu_item_activate(zip);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("...spawn...failed...."), std::string::npos);

    // The pick has returned: the message is up, and nothing waits for its answer.
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    GtkWidget *dialog = shown.front();
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window_));
    EXPECT_TRUE(gtk_window_get_destroy_with_parent(GTK_WINDOW(dialog)));
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(text_of(dialog, "text"), c.what);
    const std::string todo = text_of(dialog, "secondary-text");
    if (c.todo != nullptr) {
        EXPECT_EQ(todo, c.todo);
    } else {
        EXPECT_NE(todo.find("zorvik"), std::string::npos) << todo;
    }

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_TRUE(messages().empty()) << "the message stayed after Close";
}

INSTANTIATE_TEST_SUITE_P(Cases, Told, testing::ValuesIn(failure_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A window closed while the items live takes nothing down with it: the pick traces the failure,
// and there is no window left to stand a message over.
TEST_F(StartFailure, NoMessageOnceTheWindowHasGone)
{
    Selection selection{
        zv::test::fake_file_new(zv::test::local_file("/home/user/docs", "a.txt", "text/plain"))};
    testing::internal::CaptureStdout();
    GtkWidget *other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    MenuItems items(zv::menu_items_for(zv::test::provider, other, selection.get()));
    gtk_widget_destroy(other);
    nemo_menu_item_activate(zv::test::find_item(items.get(), "NemoZv::add_zip"));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("...spawn...failed...."), std::string::npos);
    EXPECT_TRUE(messages().empty());
}

} // namespace

int main(int argc, char **argv)
{
    return zv::test::run_gtk_tests(argc, argv);
}
