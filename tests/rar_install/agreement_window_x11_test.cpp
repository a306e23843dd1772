// The agreement window on a real display: its widget table, its drawing, and its buttons.
#include <string>
#include <vector>

#include "tests/rar_install/stand_in.hpp"
#include "tests/support/record.hpp"

#ifndef ZV_ARTIFACT_DIR
#error "ZV_ARTIFACT_DIR must name the folder for the screenshot"
#endif

#include "tests/rar_install/offer_x11.hpp"

namespace {

using namespace zv::test;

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
    // The position policy has no getter function; gtk_window_get_position returns coordinates
    // instead, so the property is read.
    g_object_get(window, "window-position", &position, nullptr);
    EXPECT_EQ(position, GTK_WIN_POS_CENTER_ALWAYS);
    EXPECT_TRUE(gtk_widget_get_visible(window));

    GtkWidget *fixed = gtk_bin_get_child(GTK_BIN(window));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(G_OBJECT_TYPE(fixed), GTK_TYPE_FIXED);
    // A size request of -1 means that none was set, so the layout takes its size from where its
    // children lie.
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
    // The loop below steps through the list once per row without testing for its end, so the
    // lengths must match first. Rows and children are paired by position, which makes the order of
    // the children part of what is checked.
    ASSERT_EQ(g_list_length(children), std::size(rows)) << "the fixed layout's children";
    GList *l = children;
    for (const TableRow &row : rows) {
        SCOPED_TRACE(row.role);
        GtkWidget *child = GTK_WIDGET(l->data);
        l = l->next;
        // Compares the exact type, so a subclass fails too, and stops before the casts below could
        // meet a wrong widget.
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
    // The table's last row is the scrolled window. Freeing the list frees only its links, so the
    // widget stays valid.
    GtkWidget *scrolled = GTK_WIDGET(g_list_last(children)->data);
    g_list_free(children);

    GtkPolicyType hpolicy, vpolicy;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &hpolicy, &vpolicy);
    EXPECT_EQ(hpolicy, GTK_POLICY_AUTOMATIC);
    EXPECT_EQ(vpolicy, GTK_POLICY_AUTOMATIC);
    // A label cannot scroll by itself, so a viewport stands between it and the scrolled window.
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
    // Without wrapping, the text's own line breaks decide the lines; without markup, characters
    // such as & and < show as themselves.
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
    // Connected after the default handler, so the flag is set once the window has drawn itself;
    // FALSE lets the emission go on.
    g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer flag) -> gboolean {
                               *static_cast<bool *>(flag) = true;
                               return FALSE;
                           }),
                           &drawn);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window) && drawn; })) << "never drawn";
    // Waits until the display server has handled what was sent, then takes in the events this
    // produced, so that the geometry read below is current.
    gdk_display_sync(gtk_widget_get_display(window));
    while (g_main_context_iteration(nullptr, FALSE)) {}

    GdkWindow *gdk_window = gtk_widget_get_window(window);
    const int width = gdk_window_get_width(gdk_window), height = gdk_window_get_height(gdk_window);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gtk_widget_get_display(window), gdk_window),
                             &area);
    // The monitor's own offset counts, as it need not start at 0. One pixel of slack covers
    // rounding: on a monitor 1280 wide at 0, a window 401 wide has its exact place at 439.5, and
    // the division gives 439.
    EXPECT_NEAR(x, area.x + (area.width - width) / 2, 1);
    EXPECT_NEAR(y, area.y + (area.height - height) / 2, 1);

    zv::gobj<GdkPixbuf> shot(gdk_pixbuf_get_from_window(gdk_window, 0, 0, width, height));
    ASSERT_TRUE(shot);
    const std::string path = std::string(ZV_ARTIFACT_DIR) + "/rar_licence_window.png";
    ASSERT_TRUE(gdk_pixbuf_save(shot.get(), path.c_str(), "png", nullptr, nullptr));
    std::printf("agreement window screenshot: %s\n", path.c_str());
    RecordProperty("screenshot", path);
    // The window lives on until TearDown, while the handler points at the local flag, so it is
    // disconnected here, found by that pointer.
    g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &drawn);
}

// Looks only at the direct children of the window's fixed layout and compares the whole label.
// Gives null when no button matches, and the last one when several do. The result is borrowed from
// the window.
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
    // A Watch holds no reference, so it does not keep its window alive.
    Watch first(zv::licence_window_new()), second(zv::licence_window_new()), third(zv::licence_window_new());

    // The click is emitted synchronously, so its effect can be checked without running the main
    // loop. Closing through gtk_window_close is only queued, hence the wait further down.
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
        // Records of an earlier test would be counted as starts of this one.
        g_unlink(stand_in.record_file.c_str());
        // Processes started from here on inherit the variable.
        g_setenv("ZV_RECORD_FILE", stand_in.record_file.c_str(), TRUE);
    }
    void TearDown() override
    {
        // Windows are destroyed and pending events handled while the script is still in place.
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
    // Guards the element access below.
    ASSERT_EQ(started.size(), 1u);
    // The argument vector holds the script's path alone, with no further arguments.
    EXPECT_EQ(started[0], zv::test::Argv{zv::rar_install_script});
    // Asks for a second record and gives it 200 ms to appear; still having one shows that neither
    // cancelling nor closing started the script.
    EXPECT_EQ(records(2, 200).size(), 1u);
}

TEST_F(ScriptOffer, InstallWithoutTheScriptOnlyClosesTheWindow)
{
    zv::test::remove_stand_in_script();
    Watch window(zv::licence_window_new());
    // Taken after the window was built and before the click, so only what the click opens counts
    // as new.
    const auto before = toplevels();
    gtk_button_clicked(GTK_BUTTON(button_of(window.widget, "确定安装")));
    EXPECT_TRUE(window.gone());
    // Lets anything the click has queued come up before the toplevels are compared.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_TRUE(new_toplevels(before, GTK_TYPE_WINDOW).empty()) << "nothing else is shown";
    EXPECT_TRUE(records(1, 200).empty());
}

} // namespace
