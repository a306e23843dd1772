#include "menu/menu_builder.h"

// Placeholder until the builder lands: no items for any selection.
extern "C" GList *nemo_zv_get_file_items(NemoMenuProvider *, GtkWidget *, GList *)
{
    return nullptr;
}
