// The "Not find in source" error dialog on a real display: its texts and buttons, and whom it belongs to.
#include <libintl.h>

#include <clocale>
#include <string>

#ifndef ZV_STAGED_LOCALEDIR
#error "ZV_STAGED_LOCALEDIR must name the staged catalogues"
#endif

#include "tests/rar_install/offer_x11.hpp"

namespace {

using namespace zv::test;

// The texts come from the catalogue of the domain "zorvik", here the staged Chinese one.
TEST_F(Offer, ErrorDialogTextsComeFromTheZorvikCatalogue)
{
    const std::string old_messages = setlocale(LC_MESSAGES, nullptr);
    if (setlocale(LC_MESSAGES, "zh_CN.UTF-8") == nullptr)
        FAIL() << "zh_CN.UTF-8 is not generated (tools/install-deps.sh generates it)";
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

// ---- whom the error dialog belongs to ----

struct ParentCase {
    const char *name;
    enum { Window, ChildOfWindow, LoneWidget, Null, ClosedMeanwhile, ClosedButReferenced } given;
    enum { Parented, Unparented, NotShown } shown;
};

// An offer made without a window shows its answer on its own; one whose window has closed before
// the answer came shows nothing, since the answer would belong to nothing on screen.
const ParentCase parent_cases[] = {
    {"window", ParentCase::Window, ParentCase::Parented},
    {"widget_inside_window", ParentCase::ChildOfWindow, ParentCase::Parented},
    {"widget_in_no_window", ParentCase::LoneWidget, ParentCase::Unparented},
    {"none", ParentCase::Null, ParentCase::Unparented},
    {"window_closed_meanwhile", ParentCase::ClosedMeanwhile, ParentCase::NotShown},
    {"window_closed_but_still_referenced", ParentCase::ClosedButReferenced, ParentCase::NotShown},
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
    zv::offer_rar_install(static_cast<GtkWidget *>(given));
    if (c.given == ParentCase::ClosedButReferenced)
        extra_ref.reset(GTK_WIDGET(g_object_ref(window)));
    if (c.given == ParentCase::ClosedMeanwhile || c.given == ParentCase::ClosedButReferenced) {
        gtk_widget_destroy(window);
        window = nullptr;
    }
    open_gate();
    if (c.shown == ParentCase::NotShown) {
        ASSERT_TRUE(spin_until([&] { return searches_ended() == 1; }));
        EXPECT_EQ(catcher.caught(), 0);
    } else {
        ASSERT_TRUE(spin_until([&] {
            return catcher.caught() == 1 && new_toplevels(baseline_, GTK_TYPE_WINDOW).empty();
        })) << "no error dialog, or it stayed";
        EXPECT_EQ(seen_parent, c.shown == ParentCase::Parented ? GTK_WINDOW(window) : nullptr);
    }
    EXPECT_EQ(gate_log(), "opened");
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
    zv::offer_rar_install(window);
    ASSERT_TRUE(spin_until([&] { return catcher.caught() == 1 && toplevels().count(dialog_seen) == 0; }));
    EXPECT_TRUE(parent.gone());
}

} // namespace
