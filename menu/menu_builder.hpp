// The provider's answer to Nemo's request for the context-menu items of a selection.
#pragma once

#include <gtk/gtk.h>
#include <libnemo-extension/nemo-menu-provider.h>

namespace zv {

// The new list of items for the selection files (Nemo's order); window and provider as Nemo hands
// them over. Null for a selection that the module does not serve.
GList *menu_items_for(NemoMenuProvider *provider, GtkWidget *window, GList *files);

} // namespace zv
