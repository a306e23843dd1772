// A Nemo module that adds the items ours adds, eight of them with the submenu, and does nothing else:
// no classification, no question to Nemo about any file. Beside Nemo alone and our module it shows,
// in a real Nemo, what a menu of these items costs by itself. Built for the latency measurement only.
#include <initializer_list>

#include <glib-object.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>

namespace {

GType provider_type = 0;

NemoMenuItem *item(const char *name, GList *files)
{
    NemoMenuItem *made = nemo_menu_item_new(name, name + 11, "tip", nullptr);
    g_object_set_data(G_OBJECT(made), "files", files);
    return made;
}

void release_files(gpointer files)
{
    nemo_file_info_list_free(static_cast<GList *>(files));
}

GList *get_file_items(NemoMenuProvider *, GtkWidget *, GList *files)
{
    // One copy of the selection for the whole menu, held by the first item, as ours shares one.
    GList *copy = nemo_file_info_list_copy(files);
    GList *items = nullptr;
    const char *top[] = {"NemoBench::extract_open", "NemoBench::extract_current", "NemoBench::extract_name",
                         "NemoBench::add_normal", "NemoBench::add_zip"};
    for (const char *name : top)
        items = g_list_append(items, item(name, copy));
    g_object_set_data_full(G_OBJECT(items->data), "copy", copy, release_files);
    NemoMenuItem *other = nemo_menu_item_new("NemoBench::Other", "Other", "tip", nullptr);
    NemoMenu *submenu = nemo_menu_new();
    nemo_menu_item_set_submenu(other, submenu);
    for (const char *name : {"NemoBench::add_rar", "NemoBench::add_7z"}) {
        NemoMenuItem *child = item(name, copy);
        nemo_menu_append_item(submenu, child);
        g_object_unref(child);
    }
    g_object_unref(submenu);
    return g_list_append(items, other);
}

void iface_init(gpointer iface, gpointer)
{
    static_cast<NemoMenuProviderIface *>(iface)->get_file_items = get_file_items;
}

} // namespace

extern "C" {

void nemo_module_initialize(GTypeModule *module)
{
    static const GTypeInfo info = {sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   sizeof(GObject),      0,       nullptr, nullptr};
    provider_type =
        g_type_module_register_type(module, G_TYPE_OBJECT, "NemoBenchSameItems", &info, GTypeFlags(0));
    static const GInterfaceInfo menu = {iface_init, nullptr, nullptr};
    g_type_module_add_interface(module, provider_type, NEMO_TYPE_MENU_PROVIDER, &menu);
}

void nemo_module_shutdown(void) {}

void nemo_module_list_types(const GType **types, int *count)
{
    static GType list[1];
    list[0] = provider_type;
    *types = list;
    *count = 1;
}

} // extern "C"
