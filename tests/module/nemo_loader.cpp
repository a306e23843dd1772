/*
 * Loads an extension module and looks up its entry points, and makes the type module that the
 * start-up call needs. A caller opens the module first and checks that library is not null, since
 * that field alone tells success, and only then passes a type module to initialize. The GObject
 * type for the type module is registered on first use and kept in a static.
 */
#include "tests/module/nemo_loader.hpp"

namespace {

struct HostTypeModule {
    GTypeModule parent_instance;
};

struct HostTypeModuleClass {
    GTypeModuleClass parent_class;
};

gboolean host_type_module_load(GTypeModule *)
{
    return TRUE;
}

void host_type_module_unload(GTypeModule *) {}

void host_type_module_class_init(gpointer klass, gpointer)
{
    auto *module_class = G_TYPE_MODULE_CLASS(klass);
    module_class->load = host_type_module_load;
    module_class->unload = host_type_module_unload;
}

GType host_type_module_get_type()
{
    // The static runs the registration once; a second one under the same type name would be
    // refused by GObject.
    static GType type = g_type_register_static_simple(
        G_TYPE_TYPE_MODULE, "ZvHostTypeModule", sizeof(HostTypeModuleClass), host_type_module_class_init,
        sizeof(HostTypeModule), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

template <class Fn>
bool find(GModule *library, const char *name, Fn &out, std::string &error)
{
    gpointer symbol = nullptr;
    // A symbol can be found and still have a null address, which counts as missing because the
    // pointer is there to be called.
    if (!g_module_symbol(library, name, &symbol) || symbol == nullptr) {
        error += std::string("missing entry point ") + name + "; ";
        return false;
    }
    out = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

namespace zv::test {

NemoModuleEntry open_nemo_module(const char *path, std::string &error)
{
    NemoModuleEntry entry;
    GModule *library =
        g_module_open(path, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (library == nullptr) {
        error = g_module_error();
        return entry;
    }
    g_module_make_resident(library);
    bool found = find(library, "nemo_module_initialize", entry.initialize, error);
    // The lookup stands before "&& found", so an earlier miss does not skip it and error names
    // each missing entry point.
    found = find(library, "nemo_module_shutdown", entry.shutdown, error) && found;
    found = find(library, "nemo_module_list_types", entry.list_types, error) && found;
    if (found)
        entry.library = library;
    return entry;
}

void *module_symbol(const NemoModuleEntry &entry, const char *name)
{
    gpointer symbol = nullptr;
    if (entry.library == nullptr || !g_module_symbol(entry.library, name, &symbol))
        return nullptr;
    return symbol;
}

GTypeModule *host_type_module_new(const char *name)
{
    auto *module = G_TYPE_MODULE(g_object_new(host_type_module_get_type(), nullptr));
    g_type_module_set_name(module, name);
    return module;
}

} // namespace zv::test
