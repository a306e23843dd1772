/*
 * Climbs from an untyped pointer to its GTK window; a widget outside any window has a non-window
 * topmost ancestor, hence the second test.
 */
#include "common/window.hpp"

GtkWindow *zv::window_of(gpointer widget)
{
    if (widget == nullptr || !GTK_IS_WIDGET(widget))
        return nullptr;
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
    if (!gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top) || gtk_widget_in_destruction(top))
        return nullptr;
    return GTK_WINDOW(top);
}
