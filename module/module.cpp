#include "config.h"

#include "module/module.hpp"

#include <clocale>
#include <cstring>

#include <glib/gi18n-lib.h>
#include <locale.h>

#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-name-and-desc-provider.h>

#include "menu/menu_builder.hpp"

namespace {

GType registered_type = 0;
GType type_list[1];

// The name Nemo's list of extensions shows, as the package and the module file are called.
constexpr char module_name[] = "nemo-zorvik";

void class_init(gpointer, gpointer) {}

void instance_init(GTypeInstance *, gpointer) {}

GList *get_file_items(NemoMenuProvider *provider, GtkWidget *window, GList *files)
{
    return zv::menu_items_for(provider, window, files);
}

void menu_provider_iface_init(gpointer g_iface, gpointer)
{
    // Only selected files get our items: the background-menu slot stays empty on purpose.
    auto *iface = static_cast<NemoMenuProviderIface *>(g_iface);
    iface->get_file_items = get_file_items;
}

GList *get_name_and_desc(NemoNameAndDescProvider *)
{
    return zv::name_and_description();
}

void name_and_desc_iface_init(gpointer g_iface, gpointer)
{
    static_cast<NemoNameAndDescProviderIface *>(g_iface)->get_name_and_desc = get_name_and_desc;
}

} // namespace

void zv::register_provider_type(GTypeModule *module)
{
    static const GTypeInfo info = {
        sizeof(GObjectClass),
        nullptr, // base_init
        nullptr, // base_finalize
        class_init,
        nullptr, // class_finalize
        nullptr, // class_data
        sizeof(GObject),
        0, // n_preallocs
        instance_init,
        nullptr, // value_table
    };
    registered_type =
        g_type_module_register_type(module, G_TYPE_OBJECT, "NemoZorvik", &info, static_cast<GTypeFlags>(0));

    static const GInterfaceInfo menu_provider_info = {
        menu_provider_iface_init,
        nullptr, // interface_finalize
        nullptr, // interface_data
    };
    g_type_module_add_interface(module, registered_type, NEMO_TYPE_MENU_PROVIDER, &menu_provider_info);

    static const GInterfaceInfo name_and_desc_info = {
        name_and_desc_iface_init,
        nullptr, // interface_finalize
        nullptr, // interface_data
    };
    g_type_module_add_interface(module, registered_type, NEMO_TYPE_NAME_AND_DESC_PROVIDER,
                                &name_and_desc_info);
}

GType zv::provider_type()
{
    return registered_type;
}

void zv::initialize_module(GTypeModule *module)
{
    register_provider_type(module);
    // Only our own domain is bound; the host's default domain and translations stay untouched,
    // because every lookup names our domain explicitly.
    bindtextdomain(GETTEXT_PACKAGE, ZV_LOCALEDIR);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

void zv::list_types(const GType **types, int *count)
{
    type_list[0] = provider_type();
    *types = type_list;
    *count = 1;
}

namespace {

// Nemo's list of extensions is written by a helper program (nemo-extensions-list) that never sets a
// locale, and in the C locale every lookup gives the English identifier. There the language is the
// one the environment names, as Nemo's own would be: looked up in a locale of this thread alone,
// for the moment of the lookup, so that the process's locale stays as its host left it.
const char *in_users_language(const char *msgid)
{
    const char *messages = setlocale(LC_MESSAGES, nullptr);
    if (messages == nullptr || (std::strcmp(messages, "C") != 0 && std::strcmp(messages, "POSIX") != 0))
        return _(msgid);
    const locale_t users = newlocale(LC_MESSAGES_MASK, "", locale_t(nullptr));
    if (users == locale_t(nullptr))
        return _(msgid);
    const locale_t before = uselocale(users);
    const char *text = _(msgid);
    uselocale(before);
    freelocale(users);
    return text;
}

} // namespace

GList *zv::name_and_description()
{
    // Nemo splits each text at ":::" and frees the list and its texts.
    const char *description = in_users_language(N_("Archive commands in the context menu: extract archives, "
                                                   "and compress the selected files with the zorvik archive "
                                                   "manager"));
    return g_list_append(nullptr, g_strconcat(module_name, ":::", description, nullptr));
}
