// The module as Nemo's extension loader meets it: the provider type and the text domain.
#pragma once

#include <glib-object.h>

namespace zv {

// Registers "NemoZorvik" with its interfaces in module, then binds the text domain.
void initialize_module(GTypeModule *module);
// Registers "NemoZorvik" in module: a plain GObject with the menu provider and the name and
// description provider interfaces.
void register_provider_type(GTypeModule *module);
// The registered type, or 0 before the registration.
GType provider_type();
// The one-entry list of the module's types, rewritten and handed out on every call.
void list_types(const GType **types, int *count);

// What Nemo's list of extensions shows for the module: one "name:::description" text, translated.
GList *name_and_description();

} // namespace zv
