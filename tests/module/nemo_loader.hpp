// Opening the built module the way Nemo's extension loader does: GModule with lazy, local binding,
// the three entry points looked up by name, and a type module of our own handed to the start-up.
#pragma once

#include <string>

#include <glib-object.h>
#include <gmodule.h>

namespace zv::test {

struct NemoModuleEntry {
    GModule *library = nullptr;
    void (*initialize)(GTypeModule *) = nullptr;
    void (*shutdown)() = nullptr;
    void (*list_types)(const GType **, int *) = nullptr;
};

// Opens the module at path and finds its entry points. On failure, error says what was missing and
// the result's library is null. The library is never closed: a registered type's code must stay.
NemoModuleEntry open_nemo_module(const char *path, std::string &error);

// A symbol of the opened module by name, or null.
void *module_symbol(const NemoModuleEntry &entry, const char *name);

// A type module like Nemo's own, except that loading opens nothing: load succeeds, unload does
// nothing. The caller keeps it for the life of the process, as Nemo does.
GTypeModule *host_type_module_new(const char *name);

} // namespace zv::test
