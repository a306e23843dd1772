// The install offer: asks the package index whether rar can be installed, then shows the agreement
// window or says that it cannot. The index search takes long (nearly every package matches "all"), so
// it runs in a child process watched from the main loop and the file manager stays responsive.
#include "config.h"

#include <memory>

#include <glib/gi18n-lib.h>

#include "common/own.hpp"
#include "common/window.hpp"
#include "rar_install/offer.hpp"

namespace {

// What a window's offer is doing, kept on the window (offers without a window share one): one
// offer at a time, so that two quick clicks neither search twice nor open two agreements.
struct OfferState {
    bool under_way = false;         // searching, or its error dialog is open
    GtkWidget *agreement = nullptr; // its agreement window while open
    gulong agreement_handler = 0;
    zv::gobj<GdkCursor> before; // the window's own cursor while the busy one shows; null: none

    OfferState() = default;
    OfferState(const OfferState &) = delete;
    OfferState &operator=(const OfferState &) = delete;
    ~OfferState()
    {
        if (agreement != nullptr)
            g_signal_handler_disconnect(agreement, agreement_handler);
    }
};

constexpr char state_key[] = "zorvik-rar-offer";

void forget_state(gpointer state)
{
    delete static_cast<OfferState *>(state);
}

OfferState &state_of(GtkWindow *window)
{
    static OfferState without_window;
    if (window == nullptr)
        return without_window;
    auto *state = static_cast<OfferState *>(g_object_get_data(G_OBJECT(window), state_key));
    if (state == nullptr) {
        state = new OfferState;
        g_object_set_data_full(G_OBJECT(window), state_key, state, forget_state);
    }
    return *state;
}

// The search takes long and shows nothing of its own, so the window says it is working meanwhile.
void begin_busy(GtkWindow *window, OfferState &state)
{
    GdkWindow *surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface == nullptr)
        return;
    GdkDisplay *display = gdk_window_get_display(surface);
    // Themes without a "progress" cursor (the X server's own set) still have a watch.
    zv::gobj<GdkCursor> cursor(gdk_cursor_new_from_name(display, "progress"));
    if (!cursor)
        cursor.reset(gdk_cursor_new_from_name(display, "wait"));
    if (!cursor)
        return;
    if (GdkCursor *before = gdk_window_get_cursor(surface))
        state.before.reset(GDK_CURSOR(g_object_ref(before)));
    gdk_window_set_cursor(surface, cursor.get());
}

void end_busy(GtkWindow *window, OfferState &state)
{
    if (GdkWindow *surface = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_set_cursor(surface, state.before.get());
    state.before.reset();
}

// The window an offer was made for while its search runs. The user may close it meanwhile: closed
// is what counts, even while something else still holds a reference to it.
struct PendingOffer {
    GWeakRef parent;
    bool had_parent;
    gulong destroy_handler = 0;

    explicit PendingOffer(GtkWindow *window) : had_parent(window != nullptr)
    {
        g_weak_ref_init(&parent, window);
    }
    ~PendingOffer() { g_weak_ref_clear(&parent); }
    PendingOffer(const PendingOffer &) = delete;
    PendingOffer &operator=(const PendingOffer &) = delete;
};

void forget_parent(GtkWidget *window, gpointer data)
{
    auto *offer = static_cast<PendingOffer *>(data);
    g_signal_handler_disconnect(window, offer->destroy_handler);
    offer->destroy_handler = 0;
    g_weak_ref_set(&offer->parent, nullptr);
}

void on_agreement_closed(GtkWidget *, gpointer data)
{
    auto *state = static_cast<OfferState *>(data);
    state->agreement = nullptr;
    state->agreement_handler = 0;
}

void show_agreement(OfferState &state)
{
    state.agreement = zv::licence_window_new();
    state.agreement_handler =
        g_signal_connect(state.agreement, "destroy", G_CALLBACK(on_agreement_closed), &state);
}

void show_not_found(GtkWindow *parent)
{
    // Held across the run: a parent destroyed meanwhile takes the dialog with it, and the destroy
    // below must not reach freed memory.
    zv::gobj<GtkWidget> dialog(GTK_WIDGET(g_object_ref(zv::rar_error_dialog_new(parent))));
    gtk_dialog_run(GTK_DIALOG(dialog.get()));
    gtk_widget_destroy(dialog.get());
}

void on_index_result(int result, gpointer data)
{
    zv::gobj<GtkWindow> parent;
    bool had_parent = false;
    {
        std::unique_ptr<PendingOffer> offer(static_cast<PendingOffer *>(data));
        had_parent = offer->had_parent;
        parent.reset(static_cast<GtkWindow *>(g_weak_ref_get(&offer->parent)));
        if (parent)
            g_signal_handler_disconnect(parent.get(), offer->destroy_handler);
    }
    // Its window has gone: an answer standing on its own would belong to nothing on screen.
    if (had_parent && !parent)
        return;
    OfferState &state = state_of(parent.get());
    if (parent)
        end_busy(parent.get(), state);
    if (result == 0) {
        state.under_way = false;
        show_agreement(state);
        return;
    }
    // The reference to the window held here keeps its state alive across the dialog's run, even
    // when the window is closed meanwhile.
    show_not_found(parent.get());
    state.under_way = false;
}

} // namespace

GtkWidget *zv::rar_error_dialog_new(GtkWindow *parent)
{
    // The message goes in as an argument, never as a format: a translation may hold a '%'.
    GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", _("Not find in source"));
    gtk_window_set_title(GTK_WINDOW(dialog), _("Error"));
    return dialog;
}

void zv::offer_rar_install(GtkWidget *window)
{
    GtkWindow *parent = window_of(window);
    OfferState &state = state_of(parent);
    if (state.agreement != nullptr) {
        gtk_window_present(GTK_WINDOW(state.agreement));
        return;
    }
    if (state.under_way)
        return;
    state.under_way = true;
    auto *offer = new PendingOffer(parent);
    if (parent != nullptr) {
        offer->destroy_handler = g_signal_connect(parent, "destroy", G_CALLBACK(forget_parent), offer);
        begin_busy(parent, state);
    }
    run_shell_async(rar_index_command, on_index_result, offer);
}
