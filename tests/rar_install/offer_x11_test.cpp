// The install offer on a real display: the agreement window against its widget table, its buttons,
// the error dialog, and the package-index search watched from the main loop.
#include <sys/stat.h>

#include <libintl.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "common/own.hpp"
#include "rar_install/offer.hpp"
#include "rar_install/rar_install.h"
#include "tests/rar_install/main_loop.hpp"
#include "tests/rar_install/stand_in.hpp"
#include "tests/support/record.hpp"

#ifndef ZV_RECORDER
#error "ZV_RECORDER must name the recording program"
#endif
#ifndef ZV_STAGED_LOCALEDIR
#error "ZV_STAGED_LOCALEDIR must name the staged catalogues"
#endif
#ifndef ZV_ARTIFACT_DIR
#error "ZV_ARTIFACT_DIR must name the folder for the screenshot"
#endif

namespace {

using zv::test::spin_until;

std::string agreement_text()
{
    std::array<char, zv::licence_buffer_size> buffer{};
    getlicencestr(buffer.data());
    return buffer.data();
}

std::set<GtkWidget *> toplevels()
{
    std::set<GtkWidget *> set;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next)
        set.insert(GTK_WIDGET(l->data));
    g_list_free(list);
    return set;
}

// The toplevels that have appeared since before and are of the given type.
std::vector<GtkWidget *> new_toplevels(const std::set<GtkWidget *> &before, GType type)
{
    std::vector<GtkWidget *> found;
    for (GtkWidget *w : toplevels())
        if (before.count(w) == 0 && G_TYPE_CHECK_INSTANCE_TYPE(w, type))
            found.push_back(w);
    return found;
}

// Null once the widget is finalized: how a test sees that a window went away.
struct Watch {
    GtkWidget *widget;
    explicit Watch(GtkWidget *w) : widget(w)
    {
        g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&widget));
    }
    ~Watch()
    {
        if (widget != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&widget));
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    bool gone() const { return widget == nullptr; }
};

void write_file(const std::string &path, const std::string &content, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

// Every dialog that gtk_dialog_run shows is handed to inspect from inside the run (that is, from a
// timeout of the nested main loop), then answered with OK unless inspect has ended it otherwise.
class DialogCatcher {
public:
    explicit DialogCatcher(std::function<void(GtkWidget *)> inspect) : inspect_(std::move(inspect))
    {
        source_ = g_timeout_add(10, poll, this);
    }
    ~DialogCatcher() { g_source_remove(source_); }
    DialogCatcher(const DialogCatcher &) = delete;
    DialogCatcher &operator=(const DialogCatcher &) = delete;
    int caught() const { return caught_; }

private:
    static gboolean poll(gpointer self_ptr)
    {
        auto *self = static_cast<DialogCatcher *>(self_ptr);
        for (GtkWidget *w : toplevels()) {
            if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_mapped(w) || self->seen_.count(w) != 0)
                continue;
            self->seen_.insert(w);
            ++self->caught_;
            self->inspect_(w);
            // A destroyed toplevel leaves the list; gtk_dialog_run still holds it then.
            if (toplevels().count(w) != 0)
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        }
        return G_SOURCE_CONTINUE;
    }

    std::function<void(GtkWidget *)> inspect_;
    std::set<GtkWidget *> seen_;
    int caught_ = 0;
    guint source_ = 0;
};

// A private folder, a fake apt-cache first on PATH, and the toplevels left behind cleaned away.
class Offer : public testing::Test {
public:
    std::string gate() const { return dir_ + "/gate"; }
    void open_gate() const { write_file(gate(), "", 0644); }

protected:
    void SetUp() override
    {
        zv::gstr dir(g_dir_make_tmp("zv-rar-offer-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        dir_ = dir.get();
        bin_ = dir_ + "/bin";
        std::filesystem::create_directory(bin_);
        const char *path = g_getenv("PATH");
        old_path_ = path ? path : "";
        baseline_ = toplevels();
    }

    void TearDown() override
    {
        for (GtkWidget *w : toplevels())
            if (baseline_.count(w) == 0)
                gtk_widget_destroy(w);
        while (g_main_context_iteration(nullptr, FALSE)) {}
        g_setenv("PATH", old_path_.c_str(), TRUE);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The fake prints lines only when asked "search all", as the index command asks; gated, it first
    // waits (boundedly) for the gate file and logs whether it opened.
    void fake_apt_cache(const std::string &lines, bool gated = false)
    {
        std::string script = "#!/bin/sh\n";
        if (gated)
            script += "i=0\n"
                      "while [ ! -e '" +
                gate() +
                "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
                "if [ -e '" +
                gate() + "' ]; then echo opened; else echo timed out; fi >'" + dir_ + "/gate.log'\n";
        script += "[ \"$*\" = 'search all' ] || exit 0\ncat <<'LINES'\n" + lines + "LINES\n";
        write_file(bin_ + "/apt-cache", script, 0755);
        g_setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), TRUE);
    }

    // Only grep is to be found: the index command's apt-cache is missing.
    void no_apt_cache()
    {
        zv::gstr grep(g_find_program_in_path("grep"));
        ASSERT_TRUE(grep);
        std::filesystem::create_symlink(grep.get(), bin_ + "/grep");
        g_setenv("PATH", bin_.c_str(), TRUE);
    }

    void fake_apt_cache_script(const std::string &body)
    {
        write_file(bin_ + "/apt-cache", "#!/bin/sh\n" + body + "\n", 0755);
        g_setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), TRUE);
    }

    std::string gate_log() const
    {
        std::ifstream in(dir_ + "/gate.log");
        std::string line;
        std::getline(in, line);
        return line;
    }

    GtkWidget *only_new(GType type)
    {
        auto found = new_toplevels(baseline_, type);
        return found.size() == 1 ? found.front() : nullptr;
    }

    std::string dir_, bin_, old_path_;
    std::set<GtkWidget *> baseline_;
};

const char rar_lines[] = "librarian-dev - library for the help system\n"
                         "rar - Archiver for .rar files\n"
                         "zip - Archiver for .zip files\n";
// Each holds rar only inside a word, or in capitals: grep's \brar\b takes none of them.
const char near_miss_lines[] = "librarian-dev - library for the help system\n"
                               "rarcrack - password cracker\n"
                               "rar2fs - FUSE file system for RAR archives\n"
                               "unrar - Unarchiver for RAR files\n";

// ---- the agreement window ----

struct TableRow {
    const char *role;
    GType type;
    const char *text;
    int x, y, width, height;
};

TEST_F(Offer, AgreementWindowFollowsItsWidgetTable)
{
    rar_licence_dialog();
    GtkWidget *window = only_new(GTK_TYPE_WINDOW);
    ASSERT_NE(window, nullptr) << "rar_licence_dialog must show exactly one new window";

    EXPECT_EQ(G_OBJECT_TYPE(window), GTK_TYPE_WINDOW);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "最终用户许可协议");
    EXPECT_EQ(gtk_window_get_window_type(GTK_WINDOW(window)), GTK_WINDOW_TOPLEVEL);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(window)), nullptr);
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(window)));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)), 10u);
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
    EXPECT_EQ(width, 380);
    EXPECT_EQ(height, 380);
    GtkWindowPosition position = GTK_WIN_POS_NONE;
    g_object_get(window, "window-position", &position, nullptr);
    EXPECT_EQ(position, GTK_WIN_POS_CENTER_ALWAYS);
    EXPECT_TRUE(gtk_widget_get_visible(window));

    GtkWidget *fixed = gtk_bin_get_child(GTK_BIN(window));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(G_OBJECT_TYPE(fixed), GTK_TYPE_FIXED);
    gtk_widget_get_size_request(fixed, &width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);

    const TableRow rows[] = {
        {"heading label", GTK_TYPE_LABEL, "安装rar需要遵守以下协议:", 0, 0, 160, 40},
        {"install button", GTK_TYPE_BUTTON, "确定安装", 170, 350, 100, 40},
        {"cancel button", GTK_TYPE_BUTTON, "取消", 280, 350, 100, 40},
        {"scrolled window", GTK_TYPE_SCROLLED_WINDOW, nullptr, 0, 50, 380, 285},
    };
    GList *children = gtk_container_get_children(GTK_CONTAINER(fixed));
    ASSERT_EQ(g_list_length(children), std::size(rows)) << "the fixed layout's children";
    GList *l = children;
    for (const TableRow &row : rows) {
        SCOPED_TRACE(row.role);
        GtkWidget *child = GTK_WIDGET(l->data);
        l = l->next;
        ASSERT_EQ(G_OBJECT_TYPE(child), row.type) << G_OBJECT_TYPE_NAME(child);
        EXPECT_EQ(gtk_widget_get_parent(child), fixed);
        int x = -1, y = -1;
        gtk_container_child_get(GTK_CONTAINER(fixed), child, "x", &x, "y", &y, nullptr);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        gtk_widget_get_size_request(child, &width, &height);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
        EXPECT_TRUE(gtk_widget_get_visible(child));
        if (row.type == GTK_TYPE_LABEL) {
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(child)), row.text);
        }
        if (row.type == GTK_TYPE_BUTTON) {
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(child)), row.text);
        }
    }
    GtkWidget *scrolled = GTK_WIDGET(g_list_last(children)->data);
    g_list_free(children);

    GtkPolicyType hpolicy, vpolicy;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &hpolicy, &vpolicy);
    EXPECT_EQ(hpolicy, GTK_POLICY_AUTOMATIC);
    EXPECT_EQ(vpolicy, GTK_POLICY_AUTOMATIC);
    GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(scrolled));
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(G_OBJECT_TYPE(viewport), GTK_TYPE_VIEWPORT);
    gtk_widget_get_size_request(viewport, &width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    GtkWidget *text = gtk_bin_get_child(GTK_BIN(viewport));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(G_OBJECT_TYPE(text), GTK_TYPE_LABEL);
    gtk_widget_get_size_request(text, &width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    EXPECT_TRUE(gtk_widget_get_visible(text));
    // Exactly the text, its first empty line and its line breaks included.
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(text)), agreement_text());
    EXPECT_FALSE(gtk_label_get_line_wrap(GTK_LABEL(text)));
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(text)));
}

// Placed in the middle of the screen, and a picture of it for a person to look at.
TEST_F(Offer, AgreementWindowIsCentredAndDrawn)
{
    rar_licence_dialog();
    GtkWidget *window = only_new(GTK_TYPE_WINDOW);
    ASSERT_NE(window, nullptr);
    bool drawn = false;
    g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer flag) -> gboolean {
                               *static_cast<bool *>(flag) = true;
                               return FALSE;
                           }),
                           &drawn);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window) && drawn; })) << "never drawn";
    gdk_display_sync(gtk_widget_get_display(window));
    while (g_main_context_iteration(nullptr, FALSE)) {}

    GdkWindow *gdk_window = gtk_widget_get_window(window);
    const int width = gdk_window_get_width(gdk_window), height = gdk_window_get_height(gdk_window);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gtk_widget_get_display(window), gdk_window),
                             &area);
    EXPECT_NEAR(x, area.x + (area.width - width) / 2, 1);
    EXPECT_NEAR(y, area.y + (area.height - height) / 2, 1);

    zv::gobj<GdkPixbuf> shot(gdk_pixbuf_get_from_window(gdk_window, 0, 0, width, height));
    ASSERT_TRUE(shot);
    const std::string path = std::string(ZV_ARTIFACT_DIR) + "/rar_licence_window.png";
    ASSERT_TRUE(gdk_pixbuf_save(shot.get(), path.c_str(), "png", nullptr, nullptr));
    std::printf("agreement window screenshot: %s\n", path.c_str());
    RecordProperty("screenshot", path);
    g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &drawn);
}

GtkWidget *button_of(GtkWidget *window, const char *label)
{
    GtkWidget *fixed = gtk_bin_get_child(GTK_BIN(window));
    GList *children = gtk_container_get_children(GTK_CONTAINER(fixed));
    GtkWidget *found = nullptr;
    for (GList *l = children; l != nullptr; l = l->next)
        if (GTK_IS_BUTTON(l->data) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(l->data)), label) == 0)
            found = GTK_WIDGET(l->data);
    g_list_free(children);
    return found;
}

// Several windows may be open at once; each button acts on its own window only.
TEST_F(Offer, CancelAndWindowCloseEndOnlyTheirOwnWindow)
{
    Watch first(zv::licence_window_new()), second(zv::licence_window_new()), third(zv::licence_window_new());

    gtk_button_clicked(GTK_BUTTON(button_of(first.widget, "取消")));
    EXPECT_TRUE(first.gone());
    EXPECT_FALSE(second.gone());
    EXPECT_FALSE(third.gone());

    // As the window manager's close button does: the toolkit's own delete handling destroys it.
    gtk_window_close(GTK_WINDOW(second.widget));
    EXPECT_TRUE(spin_until([&] { return second.gone(); }, 5000));
    EXPECT_FALSE(third.gone());
}

class ScriptOffer : public Offer {
protected:
    void SetUp() override
    {
        Offer::SetUp();
        const auto &stand_in = zv::test::script_stand_in();
        if (!stand_in.ready)
            GTEST_SKIP() << "no private stand-in for " << zv::rar_install_script
                         << " (the real one must never run in a test): " << stand_in.why_not;
        g_unlink(stand_in.record_file.c_str());
        g_setenv("ZV_RECORD_FILE", stand_in.record_file.c_str(), TRUE);
    }
    void TearDown() override
    {
        Offer::TearDown();
        zv::test::remove_stand_in_script();
    }
    std::vector<zv::test::Argv> records(size_t count, int timeout_ms) const
    {
        return zv::test::wait_for_records(zv::test::script_stand_in().record_file, count, timeout_ms);
    }
};

TEST_F(ScriptOffer, OnlyTheInstallButtonStartsTheScript)
{
    ASSERT_TRUE(zv::test::place_stand_in_script());
    Watch cancelled(zv::licence_window_new()), closed(zv::licence_window_new()),
        installed(zv::licence_window_new());

    gtk_button_clicked(GTK_BUTTON(button_of(cancelled.widget, "取消")));
    gtk_window_close(GTK_WINDOW(closed.widget));
    ASSERT_TRUE(spin_until([&] { return closed.gone(); }, 5000));
    EXPECT_TRUE(cancelled.gone());
    EXPECT_FALSE(installed.gone());
    // A start by either of them would have been under way before the install button's.
    gtk_button_clicked(GTK_BUTTON(button_of(installed.widget, "确定安装")));
    EXPECT_TRUE(installed.gone());

    const auto started = records(1, 10000);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], zv::test::Argv{zv::rar_install_script});
    EXPECT_EQ(records(2, 200).size(), 1u);
}

TEST_F(ScriptOffer, InstallWithoutTheScriptOnlyClosesTheWindow)
{
    zv::test::remove_stand_in_script();
    Watch window(zv::licence_window_new());
    const auto before = toplevels();
    gtk_button_clicked(GTK_BUTTON(button_of(window.widget, "确定安装")));
    EXPECT_TRUE(window.gone());
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_TRUE(new_toplevels(before, GTK_TYPE_WINDOW).empty()) << "nothing else is shown";
    EXPECT_TRUE(records(1, 200).empty());
}

// ---- the error dialog ----

// The texts come from the catalogue of the domain "zorvik", here the staged Chinese one.
TEST_F(Offer, ErrorDialogTextsComeFromTheZorvikCatalogue)
{
    const std::string old_messages = setlocale(LC_MESSAGES, nullptr);
    if (setlocale(LC_MESSAGES, "zh_CN.UTF-8") == nullptr)
        GTEST_SKIP() << "no zh_CN.UTF-8 locale on this machine (tools/install-deps.sh makes it)";
    const char *language = g_getenv("LANGUAGE");
    const std::string old_language = language ? language : "";
    g_unsetenv("LANGUAGE");
    bindtextdomain("zorvik", ZV_STAGED_LOCALEDIR);
    bind_textdomain_codeset("zorvik", "UTF-8");

    GtkWidget *dialog = zv::rar_error_dialog_new(nullptr);
    gchar *text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    zv::gstr owned_text(text);
    EXPECT_STRNE(text, "Not find in source") << "the catalogue was not used";
    EXPECT_STREQ(text, g_dgettext("zorvik", "Not find in source"));
    EXPECT_STRNE(gtk_window_get_title(GTK_WINDOW(dialog)), "Error");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), g_dgettext("zorvik", "Error"));
    gtk_widget_destroy(dialog);

    if (language != nullptr)
        g_setenv("LANGUAGE", old_language.c_str(), TRUE);
    setlocale(LC_MESSAGES, old_messages.c_str());
}

int button_count(GtkWidget *widget)
{
    if (GTK_IS_BUTTON(widget))
        return 1;
    if (!GTK_IS_CONTAINER(widget))
        return 0;
    int count = 0;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l != nullptr; l = l->next)
        count += button_count(GTK_WIDGET(l->data));
    g_list_free(children);
    return count;
}

TEST_F(Offer, ErrorDialogIsAPlainErrorWithOneOkButton)
{
    GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *dialog = zv::rar_error_dialog_new(GTK_WINDOW(parent));
    // gtk_dialog_run makes any dialog modal while it runs; the dialog itself is not made modal.
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_TRUE(gtk_window_get_destroy_with_parent(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));

    GtkMessageType type = GTK_MESSAGE_OTHER;
    gchar *text = nullptr, *secondary = nullptr;
    gboolean markup = TRUE;
    g_object_get(dialog, "message-type", &type, "text", &text, "secondary-text", &secondary, "use-markup",
                 &markup, nullptr);
    zv::gstr owned_text(text), owned_secondary(secondary);
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    // No catalogue for the test's language: the message identifiers themselves.
    EXPECT_STREQ(text, "Not find in source");
    EXPECT_EQ(secondary, nullptr);
    EXPECT_FALSE(markup);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Error");
    EXPECT_EQ(button_count(dialog), 1);
    GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(GTK_IS_BUTTON(ok));

    // Destroying the parent takes the dialog with it.
    Watch watch(dialog);
    gtk_widget_destroy(parent);
    EXPECT_TRUE(watch.gone());
}

// ---- the package-index search ----

struct IndexCase {
    const char *name;
    enum { Lines, NoAptCache, KillsShell } setup;
    const char *lines;
    int status; // what check_cmd_rtcode says of the index command
};

const IndexCase index_cases[] = {
    {"rar_in_the_index", IndexCase::Lines, rar_lines, 0},
    {"rar_only_inside_words", IndexCase::Lines, near_miss_lines, -2},
    {"empty_index", IndexCase::Lines, "", -2},
    {"no_apt_cache", IndexCase::NoAptCache, nullptr, -2},
    {"shell_killed", IndexCase::KillsShell, nullptr, -3},
};

class PackageIndex : public Offer, public testing::WithParamInterface<IndexCase> {};

// The outcome follows the synchronous verdict on the same command: the agreement window for 0, the
// error dialog for anything else.
TEST_P(PackageIndex, OutcomeFollowsTheVerdict)
{
    const IndexCase &c = GetParam();
    switch (c.setup) {
    case IndexCase::Lines: fake_apt_cache(c.lines); break;
    case IndexCase::NoAptCache: no_apt_cache(); break;
    case IndexCase::KillsShell: fake_apt_cache_script("kill -KILL \"$PPID\""); break;
    }
    ASSERT_EQ(check_cmd_rtcode(zv::rar_index_command), c.status);

    GtkWidget *nemo_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    baseline_.insert(nemo_window);
    bool inspected = false;
    DialogCatcher catcher([&](GtkWidget *dialog) {
        inspected = true;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Error");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(nemo_window));
        EXPECT_TRUE(gtk_window_get_destroy_with_parent(GTK_WINDOW(dialog)));
        EXPECT_EQ(button_count(dialog), 1);
        EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK), nullptr);
    });
    install_rar_callback(nullptr, nemo_window);

    if (c.status == 0) {
        ASSERT_TRUE(spin_until([&] { return only_new(GTK_TYPE_WINDOW) != nullptr; }))
            << "no agreement window";
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(only_new(GTK_TYPE_WINDOW))), "最终用户许可协议");
        EXPECT_EQ(catcher.caught(), 0);
    } else {
        ASSERT_TRUE(spin_until([&] {
            return catcher.caught() == 1 && new_toplevels(baseline_, GTK_TYPE_WINDOW).empty();
        })) << "no error dialog, or it stayed";
        EXPECT_TRUE(inspected);
    }
    gtk_widget_destroy(nemo_window);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageIndex, testing::ValuesIn(index_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The mend: the search no longer holds the file manager's main loop. A fake apt-cache that waits for a
// gate only the main loop opens shows it; run synchronously, the gate would stay shut until the fake
// gave up.
TEST_F(Offer, MainLoopRunsWhileTheIndexIsSearched)
{
    fake_apt_cache(rar_lines, /*gated=*/true);
    install_rar_callback(nullptr, nullptr);
    EXPECT_EQ(only_new(GTK_TYPE_WINDOW), nullptr) << "the window came before the search ended";

    g_idle_add(
        [](gpointer self) -> gboolean {
            static_cast<Offer *>(self)->open_gate();
            return G_SOURCE_REMOVE;
        },
        this);
    ASSERT_TRUE(spin_until([&] { return only_new(GTK_TYPE_WINDOW) != nullptr; })) << "no agreement window";
    EXPECT_EQ(gate_log(), "opened");
}

// ---- whom the error dialog belongs to ----

struct ParentCase {
    const char *name;
    enum { Window, ChildOfWindow, LoneWidget, Null, ClosedMeanwhile, ClosedButReferenced } given;
    bool parented;
};

const ParentCase parent_cases[] = {
    {"window", ParentCase::Window, true},
    {"widget_inside_window", ParentCase::ChildOfWindow, true},
    {"widget_in_no_window", ParentCase::LoneWidget, false},
    {"none", ParentCase::Null, false},
    {"window_closed_meanwhile", ParentCase::ClosedMeanwhile, false},
    {"window_closed_but_still_referenced", ParentCase::ClosedButReferenced, false},
};

class DialogParent : public Offer, public testing::WithParamInterface<ParentCase> {};

TEST_P(DialogParent, IsTheLiveWindowOfTheGivenWidget)
{
    const ParentCase &c = GetParam();
    fake_apt_cache(near_miss_lines, /*gated=*/true);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    baseline_.insert(window);
    GtkWidget *button = gtk_button_new_with_label("x");
    gtk_container_add(GTK_CONTAINER(window), button);
    zv::gobj<GtkWidget> lone(GTK_WIDGET(g_object_ref_sink(gtk_label_new("x"))));
    zv::gobj<GtkWidget> extra_ref;
    gpointer given = nullptr;
    switch (c.given) {
    case ParentCase::Window:
    case ParentCase::ClosedMeanwhile:
    case ParentCase::ClosedButReferenced: given = window; break;
    case ParentCase::ChildOfWindow: given = button; break;
    case ParentCase::LoneWidget: given = lone.get(); break;
    case ParentCase::Null: break;
    }

    GtkWindow *seen_parent = GTK_WINDOW(window); // anything but what the dialog will say
    DialogCatcher catcher(
        [&](GtkWidget *dialog) { seen_parent = gtk_window_get_transient_for(GTK_WINDOW(dialog)); });
    install_rar_callback(nullptr, given);
    if (c.given == ParentCase::ClosedButReferenced)
        extra_ref.reset(GTK_WIDGET(g_object_ref(window)));
    if (c.given == ParentCase::ClosedMeanwhile || c.given == ParentCase::ClosedButReferenced) {
        gtk_widget_destroy(window);
        window = nullptr;
    }
    open_gate();
    ASSERT_TRUE(spin_until([&] {
        return catcher.caught() == 1 && new_toplevels(baseline_, GTK_TYPE_WINDOW).empty();
    })) << "no error dialog, or it stayed";
    EXPECT_EQ(gate_log(), "opened");
    if (c.parented) {
        EXPECT_EQ(seen_parent, GTK_WINDOW(window));
    } else {
        EXPECT_EQ(seen_parent, nullptr);
    }
    if (window != nullptr)
        gtk_widget_destroy(window);
}

INSTANTIATE_TEST_SUITE_P(Given, DialogParent, testing::ValuesIn(parent_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The file manager's window going away while the dialog runs takes the dialog with it; the offer
// must not then destroy a dialog that is already gone.
TEST_F(Offer, ParentClosedWhileTheDialogRuns)
{
    fake_apt_cache(near_miss_lines);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    Watch parent(window);
    GtkWidget *dialog_seen = nullptr;
    DialogCatcher catcher([&](GtkWidget *dialog) {
        dialog_seen = dialog;
        gtk_widget_destroy(window);
    });
    install_rar_callback(nullptr, window);
    ASSERT_TRUE(spin_until([&] { return catcher.caught() == 1 && toplevels().count(dialog_seen) == 0; }));
    EXPECT_TRUE(parent.gone());
}

// ---- the busy cursor while the index is searched ----

// What the offer shows while it works: the named cursor that the display gives (GDK keeps one
// object per name and display).
GdkCursor *busy_cursor(GdkDisplay *display)
{
    zv::gobj<GdkCursor> cursor(gdk_cursor_new_from_name(display, "progress"));
    if (!cursor)
        cursor.reset(gdk_cursor_new_from_name(display, "wait"));
    return cursor.get(); // the display's cache keeps it
}

struct BusyCase {
    const char *name;
    const char *lines; // what the index holds: agreement window or error dialog
    bool own_cursor;   // the window had a cursor of its own before
    int offers;        // picked this many times before the search ends
    bool closed_first; // the window closes while the search runs
};

const BusyCase busy_cases[] = {
    {"then_error_dialog", near_miss_lines, false, 1, false},
    {"then_agreement", rar_lines, false, 1, false},
    {"own_cursor_comes_back", near_miss_lines, true, 1, false},
    {"two_offers_at_once", rar_lines, true, 2, false},
    {"window_closed_first", near_miss_lines, false, 1, true},
};

class BusyCursorCase : public Offer, public testing::WithParamInterface<BusyCase> {
protected:
    void SetUp() override
    {
        Offer::SetUp();
        // Off the centred windows: GTK keeps tooltip state for a toplevel under the pointer that
        // outlives it when several of them come and go in one place.
        GdkDisplay *display = gdk_display_get_default();
        GdkSeat *seat = gdk_display_get_default_seat(display);
        gdk_device_warp(gdk_seat_get_pointer(seat), gdk_display_get_default_screen(display), 1270, 1010);
        gdk_display_flush(display);
    }

    // Tooltip windows come and go with the pointer: only the offer's own windows count.
    int agreement_windows()
    {
        int found = 0;
        for (GtkWidget *w : new_toplevels(baseline_, GTK_TYPE_WINDOW))
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), "最终用户许可协议") == 0)
                ++found;
        return found;
    }
};

TEST_P(BusyCursorCase, ShownWhileTheIndexIsSearchedAndPutBackAfter)
{
    const BusyCase &c = GetParam();
    fake_apt_cache(c.lines, /*gated=*/true);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    baseline_.insert(window);
    gtk_widget_show(window);
    GdkWindow *surface = gtk_widget_get_window(window);
    ASSERT_NE(surface, nullptr);
    zv::gobj<GdkCursor> own;
    if (c.own_cursor) {
        own.reset(gdk_cursor_new_from_name(gdk_window_get_display(surface), "crosshair"));
        ASSERT_TRUE(own);
        gdk_window_set_cursor(surface, own.get());
    }
    GdkCursor *busy = busy_cursor(gdk_window_get_display(surface));
    ASSERT_NE(busy, nullptr);

    DialogCatcher catcher([](GtkWidget *) {});
    for (int i = 0; i < c.offers; ++i)
        install_rar_callback(nullptr, window);
    EXPECT_EQ(gdk_window_get_cursor(surface), busy);
    if (c.closed_first) {
        Watch gone(window);
        gtk_widget_destroy(window);
        window = nullptr;
        EXPECT_TRUE(gone.gone());
    }
    open_gate();
    if (c.lines == rar_lines) {
        ASSERT_TRUE(spin_until([&] {
            return new_toplevels(baseline_, GTK_TYPE_WINDOW).size() == size_t(c.offers);
        })) << "not one agreement window per offer";
    } else {
        ASSERT_TRUE(spin_until([&] {
            return catcher.caught() == c.offers && new_toplevels(baseline_, GTK_TYPE_WINDOW).empty();
        })) << "no error dialog, or it stayed";
    }
    if (window != nullptr) {
        EXPECT_EQ(gdk_window_get_cursor(surface), own.get());
        gtk_widget_destroy(window);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyCursorCase, testing::ValuesIn(busy_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The first of two overlapping offers to end leaves the window busy for the other.
TEST_F(Offer, BusyUntilTheLastOfTwoOffersEnds)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    baseline_.insert(window);
    gtk_widget_show(window);
    GdkWindow *surface = gtk_widget_get_window(window);
    GdkCursor *busy = busy_cursor(gdk_window_get_display(surface));
    // The first search waits for the gate; the second, started with another apt-cache first on
    // PATH, ends at once and shows its dialog while the first still runs.
    fake_apt_cache(near_miss_lines, /*gated=*/true);
    install_rar_callback(nullptr, window);
    const std::string quick = dir_ + "/quick";
    std::filesystem::create_directory(quick);
    write_file(quick + "/apt-cache", "#!/bin/sh\nexit 0\n", 0755);
    g_setenv("PATH", (quick + ":/usr/bin:/bin").c_str(), TRUE);
    install_rar_callback(nullptr, window);
    {
        GdkCursor *during_first_dialog = nullptr;
        DialogCatcher catcher([&](GtkWidget *) { during_first_dialog = gdk_window_get_cursor(surface); });
        ASSERT_TRUE(spin_until([&] { return catcher.caught() == 1; }));
        EXPECT_EQ(during_first_dialog, busy);
        EXPECT_EQ(gdk_window_get_cursor(surface), busy);
    }
    open_gate();
    {
        // A catcher of its own: the second dialog may reuse the first one's address.
        DialogCatcher catcher([](GtkWidget *) {});
        ASSERT_TRUE(spin_until([&] { return catcher.caught() == 1; }));
    }
    EXPECT_EQ(gdk_window_get_cursor(surface), nullptr);
    gtk_widget_destroy(window);
}

} // namespace

// GTK's code is not instrumented, so AddressSanitizer cannot see it read a freed object; scribbling
// over freed memory makes such a read fail loudly instead. Inert in a build without the sanitizer.
extern "C" const char *__asan_default_options()
{
    return "max_free_fill_size=65536:free_fill_byte=255";
}

int main(int argc, char **argv)
{
    // Before GTK starts its threads: a mount namespace is entered by a single-threaded process only.
    zv::test::prepare_script_stand_in(ZV_RECORDER);
    testing::InitGoogleTest(&argc, argv);
    // The C locale whatever the caller's: texts read as their message identifiers unless a test
    // chooses a language itself.
    gtk_disable_setlocale();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run this under with-xvfb.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
