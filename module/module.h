// The module's entry points and its provider type, as Nemo's extension loader sees them.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

void nemo_module_initialize(GTypeModule *module);
void nemo_module_shutdown(void);
void nemo_module_list_types(const GType **types, int *num_types);

void nemo_zv_register_type(GTypeModule *module);
GType nemo_zv_get_type(void);

G_END_DECLS
