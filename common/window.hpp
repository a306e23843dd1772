// The window that a widget handed to the module belongs to, for messages that must stand over it.
#pragma once

#include <gtk/gtk.h>

namespace zv {

// The live top-level window of widget, or null: for null, for anything that is not a widget, and
// for a widget in no window. Nemo hands over its window; tests and other hosts may hand anything.
GtkWindow *window_of(gpointer widget);

} // namespace zv
