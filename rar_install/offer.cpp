// The install offer: asks the package index whether rar can be installed, then shows the agreement
// window or says that it cannot. The index search takes long (nearly every package matches "all"), so
// it runs in a child process watched from the main loop and the file manager stays responsive.
#include "config.h"

#include <memory>

#include <glib/gi18n-lib.h>

#include "common/own.hpp"
#include "rar_install/offer.hpp"
#include "rar_install/rar_install.h"

namespace {

// The file manager's window while the search runs. The user may close it meanwhile: then the error
// dialog gets no parent rather than a dead one.
struct PendingOffer {
    GWeakRef parent;
    gulong destroy_handler = 0;
    bool busy = false; // this offer counts among the window's busy holders

    explicit PendingOffer(GtkWindow *window) { g_weak_ref_init(&parent, window); }
    ~PendingOffer() { g_weak_ref_clear(&parent); }
    PendingOffer(const PendingOffer &) = delete;
    PendingOffer &operator=(const PendingOffer &) = delete;
};

// The search takes long and shows nothing of its own, so the window says it is working meanwhile.
// Offers may overlap on one window: the last one to end puts back the cursor from before the first.
constexpr char busy_key[] = "zorvik-rar-offer-busy";

struct BusyCursor {
    int holders = 0;
    zv::gobj<GdkCursor> before; // null: the window had none of its own
};

void forget_busy(gpointer data)
{
    delete static_cast<BusyCursor *>(data);
}

bool begin_busy(GtkWindow *window)
{
    GdkWindow *surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface == nullptr)
        return false;
    auto *busy = static_cast<BusyCursor *>(g_object_get_data(G_OBJECT(window), busy_key));
    if (busy == nullptr) {
        GdkDisplay *display = gdk_window_get_display(surface);
        // Themes without a "progress" cursor (the X server's own set) still have a watch.
        zv::gobj<GdkCursor> cursor(gdk_cursor_new_from_name(display, "progress"));
        if (!cursor)
            cursor.reset(gdk_cursor_new_from_name(display, "wait"));
        if (!cursor)
            return false;
        busy = new BusyCursor;
        if (GdkCursor *before = gdk_window_get_cursor(surface))
            busy->before.reset(GDK_CURSOR(g_object_ref(before)));
        g_object_set_data_full(G_OBJECT(window), busy_key, busy, forget_busy);
        gdk_window_set_cursor(surface, cursor.get());
    }
    ++busy->holders;
    return true;
}

void end_busy(GtkWindow *window)
{
    auto *busy = static_cast<BusyCursor *>(g_object_get_data(G_OBJECT(window), busy_key));
    if (busy == nullptr || --busy->holders > 0)
        return;
    if (GdkWindow *surface = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_set_cursor(surface, busy->before.get());
    g_object_set_data(G_OBJECT(window), busy_key, nullptr);
}

// A closed window may live on while something else holds a reference: closed is what counts.
void forget_parent(GtkWidget *window, gpointer data)
{
    auto *offer = static_cast<PendingOffer *>(data);
    g_signal_handler_disconnect(window, offer->destroy_handler);
    offer->destroy_handler = 0;
    g_weak_ref_set(&offer->parent, nullptr);
}

// The user data is whatever widget the menu was built for; only a real top-level window can parent.
GtkWindow *window_of(gpointer widget)
{
    if (widget == nullptr || !GTK_IS_WIDGET(widget))
        return nullptr;
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
    if (!gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top))
        return nullptr;
    return GTK_WINDOW(top);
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
    {
        std::unique_ptr<PendingOffer> offer(static_cast<PendingOffer *>(data));
        parent.reset(static_cast<GtkWindow *>(g_weak_ref_get(&offer->parent)));
        if (parent) {
            g_signal_handler_disconnect(parent.get(), offer->destroy_handler);
            if (offer->busy)
                end_busy(parent.get());
        }
    }
    if (result == 0)
        rar_licence_dialog();
    else
        show_not_found(parent.get());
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

extern "C" void install_rar_callback(NemoMenuItem *, gpointer window)
{
    GtkWindow *parent = window_of(window);
    auto *offer = new PendingOffer(parent);
    if (parent != nullptr) {
        offer->destroy_handler = g_signal_connect(parent, "destroy", G_CALLBACK(forget_parent), offer);
        offer->busy = begin_busy(parent);
    }
    zv::run_shell_async(zv::rar_index_command, on_index_result, offer);
}
