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

    explicit PendingOffer(GtkWindow *window) { g_weak_ref_init(&parent, window); }
    ~PendingOffer() { g_weak_ref_clear(&parent); }
    PendingOffer(const PendingOffer &) = delete;
    PendingOffer &operator=(const PendingOffer &) = delete;
};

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
        if (parent)
            g_signal_handler_disconnect(parent.get(), offer->destroy_handler);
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
    if (parent != nullptr)
        offer->destroy_handler = g_signal_connect(parent, "destroy", G_CALLBACK(forget_parent), offer);
    zv::run_shell_async(zv::rar_index_command, on_index_result, offer);
}
