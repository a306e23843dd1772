// The package-index search of the install offer, watched from the main loop: what each verdict shows,
// and the busy cursor that the window wears meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <iterator>
#include <set>
#include <string>

#include "tests/rar_install/offer_x11.hpp"

namespace {

using namespace zv::test;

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
    zv::offer_rar_install(nemo_window);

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
    zv::offer_rar_install(nullptr);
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

// The busy cursor on the window while the index is searched, restored whatever ends the search.

// What the offer shows while it works: the named cursor that the display gives (GDK keeps one
// object per name and display). The test holds a reference of its own rather than lean on the cache.
zv::gobj<GdkCursor> busy_cursor(GdkDisplay *display)
{
    zv::gobj<GdkCursor> cursor(gdk_cursor_new_from_name(display, "progress"));
    if (!cursor)
        cursor.reset(gdk_cursor_new_from_name(display, "wait"));
    return cursor;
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
    {"picked_twice", rar_lines, true, 2, false},
    {"window_closed_first", near_miss_lines, false, 1, true},
};

class BusyCursorCase : public Offer, public testing::WithParamInterface<BusyCase> {
protected:
    void SetUp() override
    {
        Offer::SetUp();
        pointer_away();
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
    const zv::gobj<GdkCursor> busy = busy_cursor(gdk_window_get_display(surface));
    ASSERT_TRUE(busy);

    DialogCatcher catcher([](GtkWidget *) {});
    for (int i = 0; i < c.offers; ++i)
        zv::offer_rar_install(window);
    EXPECT_EQ(gdk_window_get_cursor(surface), busy.get());
    if (c.closed_first) {
        Watch gone(window);
        gtk_widget_destroy(window);
        window = nullptr;
        EXPECT_TRUE(gone.gone());
    }
    open_gate();
    if (c.closed_first) {
        // The answer has no window left to stand over: it is not shown at all.
        ASSERT_TRUE(spin_until([&] { return gate_log() == "opened" && searches_ended() == 1; }));
        EXPECT_EQ(catcher.caught(), 0);
        EXPECT_TRUE(new_toplevels(baseline_, GTK_TYPE_WINDOW).empty());
    } else if (c.lines == rar_lines) {
        // However often it was picked meanwhile, one offer, one agreement window.
        ASSERT_TRUE(spin_until([&] { return agreements().size() == 1; })) << "no agreement window";
        EXPECT_EQ(searches_started(), 1);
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

// Picked again while its agreement window is open: no second search, no second window; the one
// that is open comes to the front. Once it is closed, a pick makes a new offer.
TEST_F(Offer, PickedAgainWhileTheAgreementIsOpen)
{
    pointer_away();
    fake_apt_cache(rar_lines, /*gated=*/true);
    open_gate();
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    baseline_.insert(window);
    gtk_widget_show(window);
    zv::offer_rar_install(window);
    ASSERT_TRUE(spin_until([&] { return agreements().size() == 1; })) << "no agreement window";
    GtkWidget *agreement = agreements().front();

    zv::offer_rar_install(window);
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_EQ(agreements(), std::vector<GtkWidget *>{agreement});
    EXPECT_EQ(searches_started(), 1);

    gtk_widget_destroy(agreement);
    zv::offer_rar_install(window);
    ASSERT_TRUE(spin_until([&] { return agreements().size() == 1; })) << "no new offer";
    EXPECT_EQ(searches_started(), 2);
    gtk_widget_destroy(window);
}

// Each window has an offer of its own: one window's search leaves another window free to ask.
TEST_F(Offer, OneOfferAtATimeForEachWindow)
{
    pointer_away();
    fake_apt_cache(near_miss_lines, /*gated=*/true);
    GtkWidget *first = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    baseline_.insert(first);
    baseline_.insert(second);
    std::vector<GtkWindow *> parents;
    DialogCatcher catcher(
        [&](GtkWidget *dialog) { parents.push_back(gtk_window_get_transient_for(GTK_WINDOW(dialog))); });
    zv::offer_rar_install(first);
    zv::offer_rar_install(first);
    zv::offer_rar_install(second);
    open_gate();
    ASSERT_TRUE(spin_until([&] { return catcher.caught() == 2 && searches_ended() == 2; }));
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_EQ(catcher.caught(), 2);
    EXPECT_EQ(searches_started(), 2);
    EXPECT_EQ(std::set<GtkWindow *>(parents.begin(), parents.end()),
              (std::set<GtkWindow *>{GTK_WINDOW(first), GTK_WINDOW(second)}));
    gtk_widget_destroy(first);
    gtk_widget_destroy(second);
}

// What the search prints (the lines grep finds, the errors of apt-cache) never reaches the file
// manager's own output.
TEST_F(Offer, TheSearchWritesNothingIntoTheFileManagersOutput)
{
    pointer_away();
    fake_apt_cache_script("echo 'apt-cache speaks' >&2\n"
                          "[ \"$*\" = 'search all' ] && printf '%s' '" +
                          std::string(rar_lines) + "'");
    const std::string log = dir_ + "/output";
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
    const int into = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(into, 0);
    dup2(into, STDOUT_FILENO);
    dup2(into, STDERR_FILENO);
    close(into);
    zv::offer_rar_install(nullptr);
    const bool shown = spin_until([&] { return agreements().size() == 1; });
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    ASSERT_TRUE(shown) << "no agreement window";
    std::ifstream written(log);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "");
}

} // namespace
