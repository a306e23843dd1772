// The package-index search of the install offer, watched from the main loop: what each verdict shows,
// and the busy cursor that the window wears meanwhile.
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

// The busy cursor on the window while the index is searched, restored whatever ends the search.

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
