#include "config.h"

#include "module/module.h"

#include <glib/gi18n-lib.h>

#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "menu/menu_builder.h"

namespace {

GType provider_type = 0;
GType type_list[1];

void nemo_zv_class_init(gpointer, gpointer) {}

void nemo_zv_instance_init(GTypeInstance *, gpointer) {}

void nemo_zv_menu_provider_iface_init(gpointer g_iface, gpointer)
{
    // Only selected files get our items: the background-menu slot stays empty on purpose.
    auto *iface = static_cast<NemoMenuProviderIface *>(g_iface);
    iface->get_file_items = nemo_zv_get_file_items;
}

} // namespace

extern "C" {

void nemo_zv_register_type(GTypeModule *module)
{
    static const GTypeInfo info = {
        sizeof(GObjectClass),
        nullptr, // base_init
        nullptr, // base_finalize
        nemo_zv_class_init,
        nullptr, // class_finalize
        nullptr, // class_data
        sizeof(GObject),
        0, // n_preallocs
        nemo_zv_instance_init,
        nullptr, // value_table
    };
    provider_type =
        g_type_module_register_type(module, G_TYPE_OBJECT, "NemoZorvik", &info, static_cast<GTypeFlags>(0));

    static const GInterfaceInfo menu_provider_info = {
        nemo_zv_menu_provider_iface_init,
        nullptr, // interface_finalize
        nullptr, // interface_data
    };
    g_type_module_add_interface(module, provider_type, NEMO_TYPE_MENU_PROVIDER, &menu_provider_info);
}

GType nemo_zv_get_type(void)
{
    return provider_type;
}

void nemo_module_initialize(GTypeModule *module)
{
    nemo_zv_register_type(module);
    // Only our own domain is bound; the host's default domain and translations stay untouched,
    // because every lookup names our domain explicitly.
    bindtextdomain(GETTEXT_PACKAGE, ZV_LOCALEDIR);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

void nemo_module_shutdown(void) {}

void nemo_module_list_types(const GType **types, int *num_types)
{
    type_list[0] = nemo_zv_get_type();
    *types = type_list;
    *num_types = 1;
}

} // extern "C"
