#include "config.h"

#include "menu/menu_builder.h"

#include <cstring>

#include <glib/gi18n-lib.h>
#include <libnemo-extension/nemo-menu.h>

#include "actions/handlers.h"
#include "common/own.hpp"
#include "common/process_state.h"
#include "menu/archive_types.h"
#include "names/display_name.h"
#include "names/extract_name.h"
#include "names/folder_name.hpp"
#include "rar_install/rar_install.h"
#include "common/trace.hpp"

namespace {

// How a label is put together from its translated first piece; nothing ever stands between pieces.
enum class LabelForm {
    plain,      // the translation alone
    quoted,     // the translation, '"', the label name, the suffix, '"'
    extract_to, // the translation, the short form of the extraction name, "/"
};

// Whom the "activate" handler is told about.
enum class UserData {
    none, // no handler at all: the item only holds a submenu
    provider,
    window,
};

struct ItemSpec {
    const char *name;  // identifier that Nemo keys the item by
    const char *label; // message identifier of the label's first piece
    LabelForm form;
    const char *suffix; // archive suffix of a quoted label, never translated
    const char *tip;    // message identifier of the tooltip
    const char *icon;
    GCallback handler;
    UserData data;
};

constexpr const char extract_icon[] = ZV_EXTRACT_ICON;
constexpr const char compress_icon[] = ZV_COMPRESS_ICON;

namespace item {
enum Id {
    extract_open,
    extract_current,
    extract_name,
    add_normal,
    add_zip,
    other,
    add_rar,
    install_rar,
    add_7z
};
}

// The catalogue is keyed by these identifiers, so they stay as they are even where the English
// words do not describe the item ("add to tar" opens the add dialog, "MD5 ..." is the 7z tooltip).
// N_() marks them for the catalogue template; the lookup happens when the item is made. In the
// order of item::Id.
const ItemSpec item_table[] = {
    {"NemoZv::extract_open", N_("open with zorvik"), LabelForm::plain, nullptr,
     N_("Extract the selected archive"), extract_icon, G_CALLBACK(extract_open_callback), UserData::provider},
    {"NemoZv::extract_current", N_("Extract Here"), LabelForm::plain, nullptr,
     N_("Extract the selected archive to the current position"), extract_icon,
     G_CALLBACK(extract_current_callback), UserData::provider},
    {"NemoZv::extract_name", N_("Extract To"), LabelForm::extract_to, nullptr,
     N_("Extract the selected archive to the current position"), extract_icon,
     G_CALLBACK(extract_name_callback), UserData::provider},
    {"NemoZv::add_normal", N_("add to tar"), LabelForm::plain, nullptr,
     N_("Create a compressed archive with the selected objects"), compress_icon,
     G_CALLBACK(add_normal_callback), UserData::provider},
    {"NemoZv::add_zip", N_("add to tar"), LabelForm::quoted, ".zip",
     N_("Create a compressed archive with the selected objects"), compress_icon, G_CALLBACK(add_zip_callback),
     UserData::provider},
    {"NemoZv::Other", N_("Other command"), LabelForm::plain, nullptr, N_("Extract the selected archive"),
     compress_icon, nullptr, UserData::none},
    {"NemoZv::add_rar", N_("add to tar"), LabelForm::quoted, ".rar", N_("rar the selected archive"),
     compress_icon, G_CALLBACK(add_rar_callback), UserData::provider},
    // The offer takes the rar item's place and name; it needs the window to put its dialog over.
    {"NemoZv::add_rar", N_("add to tar install rar"), LabelForm::plain, nullptr,
     N_("rar the selected archive"), compress_icon, G_CALLBACK(install_rar_callback), UserData::window},
    {"NemoZv::add_7z", N_("add to 7z"), LabelForm::quoted, ".7z", N_("MD5 the selected archive"),
     compress_icon, G_CALLBACK(add_7z_callback), UserData::provider},
};

constexpr const char rar_tool[] = "/usr/bin/rar";

const char *or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// The trash and the computer view list things that are not files one could pack or unpack.
bool location_not_served(NemoFileInfo *first)
{
    zv::gobj<GFile> location(nemo_file_info_get_location(first));
    if (!location)
        return false;
    zv::gstr scheme(g_file_get_uri_scheme(location.get()));
    return scheme && (std::strcmp(scheme.get(), "trash") == 0 || std::strcmp(scheme.get(), "computer") == 0);
}

// The root has no folder above it, so nothing can be extracted beside it.
bool parent_writable(NemoFileInfo *file)
{
    zv::gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(file));
    return parent && nemo_file_info_can_write(parent.get());
}

// zorvik is handed URIs, but only ones it can reach as plain files.
bool has_local_path(NemoFileInfo *file)
{
    zv::gobj<GFile> location(nemo_file_info_get_location(file));
    if (!location)
        return false;
    zv::gstr path(g_file_get_path(location.get()));
    return path != nullptr;
}

// Name of the folder that holds the first file; for a file in no folder (the root), its own name.
zv::gstr folder_name(NemoFileInfo *first)
{
    zv::gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(first));
    return zv::gstr(nemo_file_info_get_name(parent ? parent.get() : first));
}

// Asked anew for every menu, so that a rar installed while Nemo runs shows in the next one.
bool rar_installed()
{
    zv::gobj<GFile> tool(g_file_new_for_path(rar_tool));
    return g_file_query_exists(tool.get(), nullptr);
}

// The extraction name of one file. Where stripping leaves no name (another letter case, a row whose
// extension is spelt otherwise, a name that is only the extension), "Extract To" would spill the
// archive into the current folder: the archive gets a folder of its own instead.
char *extraction_name(const char *name, const char *extension, bool trace)
{
    char *stripped = zv::strip_extension(name, extension, trace);
    if (stripped != nullptr && *stripped != '\0')
        return stripped;
    char *fallback = zv::fallback_folder_name(name, extension);
    if (fallback == nullptr)
        return stripped;
    if (stripped != name_empty_text)
        g_free(stripped);
    return fallback;
}

// What every item of one menu is made from; the label parts are computed once per menu.
struct Context {
    NemoMenuProvider *provider;
    GtkWidget *window;
    GList *files;
    const char *label_name;     // as it stands inside a label: underscores already doubled
    const char *extract_folder; // short form of the last file's extraction name, never null
};

NemoMenuItem *make_item(const ItemSpec &row, const Context &context)
{
    const char *tip = _(row.tip);
    const char *first_piece = _(row.label);
    zv::gstr composed;
    switch (row.form) {
    case LabelForm::plain: break;
    case LabelForm::quoted:
        composed.reset(g_strconcat(first_piece, "\"", context.label_name, row.suffix, "\"", nullptr));
        break;
    case LabelForm::extract_to:
        composed.reset(g_strconcat(first_piece, context.extract_folder, "/", nullptr));
        break;
    }

    NemoMenuItem *item = nemo_menu_item_new(row.name, composed ? composed.get() : first_piece, tip, row.icon);
    if (row.handler == nullptr)
        return item;

    gpointer data = row.data == UserData::window ? static_cast<gpointer>(context.window)
                                                 : static_cast<gpointer>(context.provider);
    g_signal_connect_data(item, "activate", row.handler, data, nullptr, static_cast<GConnectFlags>(0));
    // Each item keeps the selection alive for as long as Nemo keeps the item.
    g_object_set_data_full(G_OBJECT(item), "files", nemo_file_info_list_copy(context.files),
                           reinterpret_cast<GDestroyNotify>(nemo_file_info_list_free));
    return item;
}

// Items go to Nemo in order; prepending and reversing once keeps this linear.
struct ItemList {
    GList *reversed = nullptr;

    void add(NemoMenuItem *item) { reversed = g_list_prepend(reversed, item); }
    GList *release() { return g_list_reverse(reversed); }
};

NemoMenuItem *make_other_with_submenu(const Context &context)
{
    NemoMenuItem *other = make_item(item_table[item::other], context);
    zv::gobj<NemoMenu> submenu(nemo_menu_new());
    nemo_menu_item_set_submenu(other, submenu.get());

    const auto rar_id = rar_installed() ? item::add_rar : item::install_rar;
    zv::gobj<NemoMenuItem> rar(make_item(item_table[rar_id], context));
    zv::gobj<NemoMenuItem> seven_zip(make_item(item_table[item::add_7z], context));
    // The submenu takes its own references; ours end with this scope.
    nemo_menu_append_item(submenu.get(), rar.get());
    nemo_menu_append_item(submenu.get(), seven_zip.get());
    return other;
}

} // namespace

extern "C" GList *nemo_zv_get_file_items(NemoMenuProvider *provider, GtkWidget *window, GList *files)
{
    if (files == nullptr)
        return nullptr;
    auto *first = static_cast<NemoFileInfo *>(files->data);
    if (location_not_served(first))
        return nullptr;

    bool all_matched = true;
    bool parents_writable = true;
    bool all_local = true;
    MimeMatch last_match{};
    zv::cstr short_name;
    const char *extract_name = nullptr; // released by the next store, not here
    const bool trace = zv::tracing();
    for (GList *node = files; node != nullptr; node = node->next) {
        auto *file = static_cast<NemoFileInfo *>(node->data);
        zv::gstr name(nemo_file_info_get_name(file));
        short_name.reset(get_file_name_cut(or_empty(name.get())));
        const zv::Classification found = zv::classify(file, trace);
        last_match = found.match;
        // A file that matches nothing is stripped of the extension matched last in the process,
        // which may come from an earlier file or an earlier menu.
        char *stripped = extraction_name(name.get(), zv::note_file_type(found.extension), trace);
        // Kept for the extract handlers, which read it when an item is picked.
        store_name_after_cute(stripped);
        extract_name = stripped;
        if (!last_match.matched)
            all_matched = false;
        if (parents_writable && !parent_writable(file))
            parents_writable = false;
        if (!has_local_path(file))
            all_local = false;
    }

    const bool one_file = files->next == nullptr;
    // Several files are packed into an archive named after their folder, so the labels say so.
    // That name is shown in full, but its underscores are doubled like every other name in a
    // label: a single one would be taken for a mnemonic mark and vanish.
    zv::gstr folder;
    zv::cstr folder_in_label;
    if (!one_file) {
        folder = folder_name(first);
        folder_in_label.reset(replace(or_empty(folder.get()), "_", "__"));
    }
    // The trace shows the folder name as Nemo gave it; only labels need the escape.
    const char *trace_name = one_file ? short_name.get() : folder.get();
    zv::trace("...dir...name....%s\n", or_empty(trace_name));

    if (!all_local)
        return nullptr;

    const char *label_name = one_file ? short_name.get()
                                      : (folder_in_label ? folder_in_label.get() : folder.get());
    const bool extractable = all_matched && parents_writable;
    zv::cstr extract_folder(extractable ? get_file_name_cut(or_empty(extract_name)) : nullptr);
    const Context context{provider, window, files, or_empty(label_name), or_empty(extract_folder.get())};
    ItemList items;
    if (extractable) {
        items.add(make_item(item_table[item::extract_open], context));
        items.add(make_item(item_table[item::extract_current], context));
        items.add(make_item(item_table[item::extract_name], context));
    }
    // A lone archive of a plain archive type is only offered extraction; a tar, a disk image or a
    // format that merely builds on an archive type can be packed as well.
    const bool direct_archive = one_file && last_match.matched && last_match.compressed &&
        !last_match.derived;
    if (direct_archive)
        return items.release();

    items.add(make_item(item_table[item::add_normal], context));
    items.add(make_item(item_table[item::add_zip], context));
    items.add(make_other_with_submenu(context));
    return items.release();
}
