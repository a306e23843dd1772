#include "config.h"

#include "menu/menu_builder.hpp"

#include <cstring>

#include <glib/gi18n-lib.h>
#include <libnemo-extension/nemo-menu.h>

#include "common/own.hpp"
#include "common/process_state.hpp"
#include "common/trace.hpp"
#include "menu/archive_types.hpp"
#include "menu/menu_items.hpp"
#include "names/display_name.hpp"
#include "names/extract_name.hpp"
#include "names/folder_name.hpp"

namespace zv {
namespace {

constexpr const char rar_tool[] = "/usr/bin/rar";

const char *or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// The trash and the computer view list things that are not files one could pack or unpack.
bool location_not_served(NemoFileInfo *first)
{
    gobj<GFile> location(nemo_file_info_get_location(first));
    if (!location)
        return false;
    gstr scheme(g_file_get_uri_scheme(location.get()));
    return scheme && (std::strcmp(scheme.get(), "trash") == 0 || std::strcmp(scheme.get(), "computer") == 0);
}

// zorvik is handed URIs, but only ones it can reach as plain files. The path is looked at, not
// kept: peeking spares a copy of it for every selected file.
bool has_local_path(NemoFileInfo *file)
{
    gobj<GFile> location(nemo_file_info_get_location(file));
    return location && g_file_peek_path(location.get()) != nullptr;
}

// Whether the folders holding the files are all writable. Files of one folder share its handle,
// so each folder is asked once however many of its files are selected; the root has no folder
// above it, so nothing can be extracted beside it.
class ParentsWritable {
public:
    void visit(NemoFileInfo *file)
    {
        if (!writable_)
            return;
        gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(file));
        if (!parent) {
            writable_ = false;
            return;
        }
        if (parent.get() == last_writable_)
            return;
        writable_ = nemo_file_info_can_write(parent.get());
        last_writable_ = parent.get(); // compared by address only, never followed
    }
    bool all() const { return writable_; }

private:
    bool writable_ = true;
    const NemoFileInfo *last_writable_ = nullptr;
};

// Name of the folder that holds the first file; for a file in no folder (the root), its own name.
gstr folder_name(NemoFileInfo *first)
{
    gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(first));
    return gstr(nemo_file_info_get_name(parent ? parent.get() : first));
}

// Asked anew for every menu, so that a rar installed while Nemo runs shows in the next one.
bool rar_installed()
{
    gobj<GFile> tool(g_file_new_for_path(rar_tool));
    return g_file_query_exists(tool.get(), nullptr);
}

// The extraction name of one file. Where stripping leaves no name (another letter case, a row whose
// extension is spelt otherwise, a name that is only the extension), "Extract To" would spill the
// archive into the current folder: the archive gets a folder of its own instead.
char *extraction_name(const char *name, const char *extension, bool trace)
{
    char *stripped = strip_extension(name, extension, trace);
    if (stripped != nullptr && *stripped != '\0')
        return stripped;
    char *fallback = fallback_folder_name(name, extension);
    if (fallback == nullptr)
        return stripped;
    if (stripped != no_extension)
        g_free(stripped);
    return fallback;
}

// What the labels of one menu are made of, each as a label shows it.
struct LabelParts {
    const char *label_name;     // underscores already doubled
    const char *extract_folder; // short form of the last file's extraction name, never null
};

NemoMenuItem *make_item(const MenuItemRow &row, const LabelParts &parts, ItemTarget &target)
{
    const char *tip = _(row.tip);
    const char *first_piece = _(row.label);
    gstr composed;
    switch (row.form) {
    case LabelForm::plain: break;
    case LabelForm::quoted:
        composed.reset(g_strconcat(first_piece, "\"", parts.label_name, row.suffix, "\"", nullptr));
        break;
    case LabelForm::extract_to:
        composed.reset(g_strconcat(first_piece, parts.extract_folder, "/", nullptr));
        break;
    }
    NemoMenuItem *item = nemo_menu_item_new(row.name, composed ? composed.get() : first_piece, tip, row.icon);
    target.attach(item, row);
    return item;
}

// Items go to Nemo in order; prepending and reversing once keeps this linear.
struct ItemList {
    GList *reversed = nullptr;

    void add(NemoMenuItem *item) { reversed = g_list_prepend(reversed, item); }
    GList *release() { return g_list_reverse(reversed); }
};

NemoMenuItem *make_other_with_submenu(const LabelParts &parts, ItemTarget &target)
{
    NemoMenuItem *other = make_item(menu_items[item::other], parts, target);
    gobj<NemoMenu> submenu(nemo_menu_new());
    nemo_menu_item_set_submenu(other, submenu.get());

    const auto rar_id = rar_installed() ? item::add_rar : item::install_rar;
    gobj<NemoMenuItem> rar(make_item(menu_items[rar_id], parts, target));
    gobj<NemoMenuItem> seven_zip(make_item(menu_items[item::add_7z], parts, target));
    // The submenu takes its own references; ours end with this scope.
    nemo_menu_append_item(submenu.get(), rar.get());
    nemo_menu_append_item(submenu.get(), seven_zip.get());
    return other;
}

// A name as a label shows it (already shortened and escaped): valid UTF-8, as Nemo shows names,
// each byte that is not replaced by U+FFFD. The toolkit shows no text at all for invalid UTF-8.
gstr label_text(const char *escaped)
{
    return gstr(g_utf8_make_valid(or_empty(escaped), -1));
}

// What the walk over the selection leaves.
struct Survey {
    bool all_matched = true;
    bool all_local = true;
    bool parents_writable = true;
    MimeMatch last_match{};
};

} // namespace

GList *menu_items_for(NemoMenuProvider *, GtkWidget *window, GList *files)
{
    if (files == nullptr)
        return nullptr;
    auto *first = static_cast<NemoFileInfo *>(files->data);
    if (location_not_served(first))
        return nullptr;

    const bool trace = tracing();
    Survey survey;
    TypeClassifier types;
    ParentsWritable parents;
    NemoFileInfo *last = first;
    for (GList *node = files; node != nullptr; node = node->next) {
        auto *file = static_cast<NemoFileInfo *>(node->data);
        last = file;
        if (trace)
            zv::trace("....get_file_mine_info.....call...call...\n");
        const Classification found = types.of(file);
        survey.last_match = found.match;
        // A file that matches nothing keeps the extension matched last in the process, which may
        // come from an earlier file or an earlier menu.
        const char *extension = note_file_type(found.extension);
        // Only the last file's extraction name is kept; the others are worked out only where the
        // trace shows each one.
        if (trace && node->next != nullptr) {
            gstr name(nemo_file_info_get_name(file));
            store_extraction_name(extraction_name(name.get(), extension, trace));
        }
        if (!found.match.matched)
            survey.all_matched = false;
        parents.visit(file);
        if (!has_local_path(file))
            survey.all_local = false;
    }
    survey.parents_writable = parents.all();

    gstr last_name(nemo_file_info_get_name(last));
    char *extract_name = extraction_name(last_name.get(), file_type, trace);
    // Kept where it has always been found, and by this menu's items: a later menu replaces the
    // one but never the other, so each label does what it says.
    store_extraction_name(extract_name);

    const bool one_file = files->next == nullptr;
    // For one file the labels carry its short name; several are packed into an archive named
    // after their folder, shown in full. The trace shows either as Nemo gave it.
    cstr label_source;
    gstr folder;
    if (one_file) {
        label_source.reset(short_name(or_empty(last_name.get())));
    } else {
        folder = folder_name(first);
        label_source.reset(replace_all(or_empty(folder.get()), "_", "__"));
    }
    zv::trace("...dir...name....%s\n", or_empty(one_file ? label_source.get() : folder.get()));

    if (!survey.all_local)
        return nullptr;
    const bool extractable = survey.all_matched && survey.parents_writable;
    // A lone archive of a plain archive type is only offered extraction; a tar, a disk image or a
    // format that merely builds on an archive type can be packed as well.
    const MimeMatch &match = survey.last_match;
    const bool direct_archive = one_file && match.matched && match.compressed && !match.derived;
    if (!extractable && direct_archive)
        return nullptr;

    gstr label_name = label_text(label_source.get());
    cstr extract_short(extractable ? short_name(or_empty(extract_name)) : nullptr);
    gstr extract_folder = label_text(extract_short.get());
    const LabelParts parts{label_name.get(), extract_folder.get()};
    // The items share one copy of the selection and of the extraction name.
    auto *target = new ItemTarget(files, extract_name ? g_strdup(extract_name) : nullptr, window);
    ItemList items;
    if (extractable) {
        items.add(make_item(menu_items[item::extract_open], parts, *target));
        items.add(make_item(menu_items[item::extract_current], parts, *target));
        items.add(make_item(menu_items[item::extract_name], parts, *target));
    }
    if (!direct_archive) {
        items.add(make_item(menu_items[item::add_normal], parts, *target));
        items.add(make_item(menu_items[item::add_zip], parts, *target));
        items.add(make_other_with_submenu(parts, *target));
    }
    target->release();
    return items.release();
}

} // namespace zv
