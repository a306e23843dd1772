// The provider's answer to Nemo's request for the context-menu items of a selection.
#pragma once

#include <gtk/gtk.h>
#include <libnemo-extension/nemo-menu-provider.h>

G_BEGIN_DECLS

GList *nemo_zv_get_file_items(NemoMenuProvider *provider, GtkWidget *window, GList *files);

G_END_DECLS
