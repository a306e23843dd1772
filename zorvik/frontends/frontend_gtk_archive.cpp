// The archive window: the entries as a tree of folders, sorted by any column and filtered by name;
// the selection (or everything) extracted into a folder, opened with its default application, or
// dragged out into a file manager. One window per archive; the program ends with the last one.
#include <algorithm>
#include <map>
#include <memory>

#include "common/own.hpp"
#include "zorvik/frontends/frontend_gtk.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/engine/name_encoding.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/frontends/progress.hpp"
#include "zorvik/infra/process.hpp"

namespace zorvik::gtk {

namespace {

enum Column : int {
    col_name,
    col_size_text,
    col_when_text,
    col_size,
    col_mtime,
    col_folder,
    col_path,
    col_icon,
    col_visible,
    col_count
};

constexpr int name_min_width = 120;

const GtkTargetEntry uri_target = {const_cast<char *>("text/uri-list"), 0, 0};

struct Windows;

struct SortKey {
    GtkTreeSortable *sorted;
    int column;
};

struct Window {
    const OpenedArchive *archive;
    Windows *all;
    GtkWidget *window = nullptr;
    GtkWidget *view = nullptr;
    GtkWidget *search = nullptr;
    GtkWidget *delete_button = nullptr;
    GtkTreeStore *store = nullptr;
    GtkTreeModel *filter = nullptr;
    SortKey keys[3];
    int status = 0;
    std::string encoding; // of the names that are not UTF-8, empty when there is none
};

struct Windows {
    const ArchiveActions *actions;
    std::vector<std::unique_ptr<Window>> list;
    int open = 0;
};

std::string icon_for(const std::string &name, bool folder)
{
    if (folder)
        return "folder";
    zv::gstr type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    zv::gstr icon(type ? g_content_type_get_generic_icon_name(type.get()) : nullptr);
    return icon ? icon.get() : "text-x-generic";
}

// Folders that the archive only implies (it holds "a/b.txt" but no "a/") get rows of their own.
void fill(GtkTreeStore *store, const std::vector<ListedEntry> &entries)
{
    std::map<std::string, GtkTreeIter> rows;
    for (const ListedEntry &e : entries) {
        const auto parts = entry_parts(e.path);
        std::string prefix;
        GtkTreeIter parent{};
        bool has_parent = false;
        for (size_t i = 0; i < parts.size(); ++i) {
            prefix += (i ? "/" : "") + parts[i];
            const bool last = i + 1 == parts.size();
            const bool folder = !last || e.kind == EntryKind::folder;
            auto found = rows.find(prefix);
            if (found == rows.end()) {
                GtkTreeIter it;
                gtk_tree_store_append(store, &it, has_parent ? &parent : nullptr);
                gtk_tree_store_set(store, &it, col_name, parts[i].c_str(), col_path, prefix.c_str(),
                                   col_folder, gboolean(folder), col_icon, icon_for(parts[i], folder).c_str(),
                                   col_visible, TRUE, col_size, gint64(-1), col_mtime, gint64(0), -1);
                found = rows.emplace(prefix, it).first;
            }
            if (last) {
                const bool sized = e.size >= 0 && e.kind == EntryKind::file;
                gtk_tree_store_set(store, &found->second, col_size_text,
                                   sized ? size_text(uint64_t(e.size)).c_str() : "", col_when_text,
                                   when_text(e.mtime).c_str(), col_size, gint64(sized ? e.size : -1),
                                   col_mtime, gint64(e.mtime), -1);
            }
            parent = found->second;
            has_parent = true;
        }
    }
}

// Folders come first in either order, as in a file manager: the sort model reverses what this
// gives when the order is descending.
int compare_rows(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer data)
{
    const auto *key = static_cast<const SortKey *>(data);
    gboolean folder_a = FALSE, folder_b = FALSE;
    gtk_tree_model_get(model, a, col_folder, &folder_a, -1);
    gtk_tree_model_get(model, b, col_folder, &folder_b, -1);
    if (folder_a != folder_b) {
        int id = 0;
        GtkSortType order = GTK_SORT_ASCENDING;
        gtk_tree_sortable_get_sort_column_id(key->sorted, &id, &order);
        return (folder_a ? -1 : 1) * (order == GTK_SORT_DESCENDING ? -1 : 1);
    }
    const int col = key->column;
    if (col == col_size || col == col_mtime) {
        gint64 x = 0, y = 0;
        gtk_tree_model_get(model, a, col, &x, -1);
        gtk_tree_model_get(model, b, col, &y, -1);
        if (x != y)
            return x < y ? -1 : 1;
    }
    zv::gstr name_a, name_b;
    char *na = nullptr, *nb = nullptr;
    gtk_tree_model_get(model, a, col_name, &na, -1);
    gtk_tree_model_get(model, b, col_name, &nb, -1);
    name_a.reset(na);
    name_b.reset(nb);
    return g_utf8_collate(na ? na : "", nb ? nb : "");
}

// Shows the rows whose name holds `needle`, with the folders above them and everything inside them.
bool refilter(GtkTreeStore *store, GtkTreeIter *parent, const std::string &needle, bool inside_match)
{
    bool any = false;
    GtkTreeIter it;
    if (!gtk_tree_model_iter_children(GTK_TREE_MODEL(store), &it, parent))
        return false;
    do {
        char *name = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(store), &it, col_name, &name, -1);
        zv::gstr owned(name);
        zv::gstr folded(g_utf8_casefold(name ? name : "", -1));
        const bool match = inside_match || needle.empty() ||
            std::string(folded.get()).find(needle) != std::string::npos;
        const bool below = refilter(store, &it, needle, match);
        gtk_tree_store_set(store, &it, col_visible, gboolean(match || below), -1);
        any = any || match || below;
    } while (gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &it));
    return any;
}

// The archive's entries as they are now, after it changed; the filter stays as it was.
void show_entries(Window *w, const std::vector<ListedEntry> &entries)
{
    gtk_tree_store_clear(w->store);
    fill(w->store, entries);
    zv::gstr needle(g_utf8_casefold(gtk_entry_get_text(GTK_ENTRY(w->search)), -1));
    refilter(w->store, nullptr, needle.get(), false);
}

// Another code page for the names that are not UTF-8: the archive is read anew and the tree
// shows its names so; a failed reading keeps the window as it was.
void on_encoding_changed(GtkComboBox *box, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    const char *id = gtk_combo_box_get_active_id(box);
    if (id == nullptr || w->encoding == id)
        return;
    auto entries = w->all->actions->read_names_in(w->archive->path, id);
    if (!entries) {
        gtk_combo_box_set_active_id(box, w->encoding.c_str());
        return;
    }
    w->encoding = id;
    show_entries(w, *entries);
}

// The code page that the names were read in, to pick another: shown only for an archive that has
// names which are not UTF-8.
GtkWidget *encoding_row(Window *w)
{
    GtkWidget *combo = gtk_combo_box_text_new();
    for (const NameEncoding &e : name_encodings())
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), e.id, e.label);
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), w->encoding.c_str());
    gtk_widget_set_tooltip_text(combo,
                                _("The code page of the names that were not written in UTF-8: pick "
                                  "another when they look wrong."));
    g_signal_connect(combo, "changed", G_CALLBACK(on_encoding_changed), w);
    GtkWidget *label = gtk_label_new_with_mnemonic(_("_Names in:"));
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo);
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), combo, TRUE, TRUE, 0);
    return row;
}

void on_search_changed(GtkSearchEntry *entry, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    zv::gstr needle(g_utf8_casefold(gtk_entry_get_text(GTK_ENTRY(entry)), -1));
    refilter(w->store, nullptr, needle.get(), false);
    if (*needle.get() != '\0')
        gtk_tree_view_expand_all(GTK_TREE_VIEW(w->view));
}

// The selected entries; a row inside another selected row is already part of it.
std::vector<std::string> selection_of(Window *w)
{
    GtkTreeModel *model = nullptr;
    GList *rows =
        gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(w->view)), &model);
    std::vector<std::string> paths;
    for (GList *r = rows; r != nullptr; r = r->next) {
        GtkTreeIter it;
        if (gtk_tree_model_get_iter(model, &it, static_cast<GtkTreePath *>(r->data))) {
            char *path = nullptr;
            gtk_tree_model_get(model, &it, col_path, &path, -1);
            zv::gstr owned(path);
            if (path)
                paths.emplace_back(path);
        }
    }
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    std::vector<std::string> outer;
    for (const auto &p : paths) {
        bool inside = false;
        for (const auto &q : paths)
            inside = inside || (q != p && in_selection({q}, p));
        if (!inside)
            outer.push_back(p);
    }
    return outer;
}

void on_selection_changed(GtkTreeSelection *selection, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    gtk_widget_set_sensitive(w->delete_button,
                             w->archive->changeable && gtk_tree_selection_count_selected_rows(selection) > 0);
}

bool confirm_delete(Window *w, const std::vector<std::string> &selection)
{
    const int n = int(selection.size());
    const std::string heading = selection.size() == 1
        // TRANSLATORS: %1$s is the entry, %2$s the archive
        ? say(_("Delete \"%1$s\" from \"%2$s\"?"), base_name(selection[0]), base_name(w->archive->path))
        // TRANSLATORS: %1$d is how many entries are selected, %2$s the archive
        : say(P_("Delete %1$d entry from \"%2$s\"?", "Delete %1$d entries from \"%2$s\"?", n), n,
              base_name(w->archive->path));
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        _("A folder goes with everything in it. The archive is written anew without them; this cannot be "
          "undone."));
    // TRANSLATORS: the button that deletes the selected entries from the archive
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL, C_("entries", "_Delete"),
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    own_question(dialog);
    fit_to_screen(GTK_WINDOW(dialog), -1, -1);
    const bool yes = run_dialog(dialog) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(dialog);
    return yes;
}

void on_delete_clicked(GtkWidget *, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    const auto selection = selection_of(w);
    if (!w->archive->changeable || selection.empty())
        return;
    const ActingFrom acting(w->window);
    if (!confirm_delete(w, selection))
        return;
    if (auto entries = w->all->actions->remove(w->archive->path, selection))
        show_entries(w, *entries);
}

void on_test_clicked(GtkWidget *, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    const ActingFrom acting(w->window);
    w->all->actions->test(w->archive->path);
}

struct Drop {
    Window *window;
    std::vector<std::string> paths;
};

gboolean add_dropped(gpointer data)
{
    std::unique_ptr<Drop> drop(static_cast<Drop *>(data));
    Window *w = drop->window;
    if (w->window == nullptr)
        return G_SOURCE_REMOVE;
    const ActingFrom acting(w->window);
    if (auto entries = w->all->actions->add(w->archive->path, drop->paths))
        show_entries(w, *entries);
    return G_SOURCE_REMOVE;
}

// Files dropped from a file manager are added to the archive. The drop is answered at once and the
// adding, which may ask questions, runs after it from the main loop.
void on_drag_data_received(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *data, guint,
                           guint time, gpointer user)
{
    auto *w = static_cast<Window *>(user);
    // Rows dragged within the window are not files to add.
    const bool ours = gtk_drag_get_source_widget(context) != nullptr;
    auto drop = std::make_unique<Drop>(Drop{w, {}});
    if (!ours && w->archive->changeable) {
        zv::gstrv uris(gtk_selection_data_get_uris(data));
        for (char **u = uris.get(); u != nullptr && *u != nullptr; ++u) {
            zv::gstr path(g_filename_from_uri(*u, nullptr, nullptr));
            if (path)
                drop->paths.emplace_back(path.get());
        }
    }
    const bool taken = !drop->paths.empty();
    gtk_drag_finish(context, taken, FALSE, time);
    if (taken)
        g_idle_add(add_dropped, drop.release());
}

void on_extract_clicked(GtkWidget *, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    const auto selection = selection_of(w);
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        // TRANSLATORS: the title of the chooser of the folder to extract into
        _("Extract into"), GTK_WINDOW(w->window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, _("_Cancel"),
        GTK_RESPONSE_CANCEL, _("_Extract"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_name(w->archive->path).c_str());
    fit_to_screen(GTK_WINDOW(chooser), 760, 540);
    std::string folder;
    if (run_dialog(chooser) == GTK_RESPONSE_ACCEPT) {
        zv::gstr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
        if (chosen)
            folder = chosen.get();
    }
    gtk_widget_destroy(chooser);
    if (folder.empty())
        return;
    const ActingFrom acting(w->window);
    w->status = w->all->actions->extract(w->archive->path, folder, selection);
    if (w->status == 0)
        message(GTK_MESSAGE_INFO,
                // TRANSLATORS: the name of the archive
                say(selection.empty() ? _("\"%s\" was extracted.")
                                      : _("The selected entries of \"%s\" were extracted."),
                    base_name(w->archive->path)),
                // TRANSLATORS: under "... was extracted."; %s is the folder
                say(_("Into %s"), folder));
}

std::string uri_of(const std::string &path)
{
    zv::gobj<GFile> file(g_file_new_for_path(path.c_str()));
    zv::gstr uri(g_file_get_uri(file.get()));
    return uri.get();
}

void on_row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter(model, &it, path))
        return;
    gboolean folder = FALSE;
    char *name = nullptr;
    gtk_tree_model_get(model, &it, col_folder, &folder, col_path, &name, -1);
    zv::gstr entry(name);
    if (folder) {
        if (gtk_tree_view_row_expanded(view, path))
            gtk_tree_view_collapse_row(view, path);
        else
            gtk_tree_view_expand_row(view, path, FALSE);
        return;
    }
    if (!entry)
        return;
    auto made = w->all->actions->extract_private(w->archive->path, {entry.get()});
    if (!made || made->empty())
        return;
    GError *error = nullptr;
    zv::gobj<GdkAppLaunchContext> context(
        gdk_display_get_app_launch_context(gtk_widget_get_display(w->window)));
    if (!g_app_info_launch_default_for_uri(uri_of(made->front()).c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                           &error)) {
        // TRANSLATORS: the name of an entry that could not be opened; the reason follows below it
        message(GTK_MESSAGE_ERROR, say(_("\"%s\" could not be opened."), base_name(entry.get())),
                error ? error->message : "");
        g_clear_error(&error);
    }
}

// The drop asks for the entries' files: they are extracted into a private folder, and the file
// manager copies them from there.
void on_drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer user)
{
    auto *w = static_cast<Window *>(user);
    const auto selection = selection_of(w);
    if (selection.empty())
        return;
    auto made = w->all->actions->extract_private(w->archive->path, selection);
    if (!made)
        return;
    std::vector<std::string> uris;
    for (const auto &p : *made)
        uris.push_back(uri_of(p));
    std::vector<char *> list;
    for (auto &u : uris)
        list.push_back(u.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

gboolean on_key(GtkWidget *, GdkEventKey *event, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->keyval == GDK_KEY_Escape && mods == 0) {
        // Escape in the filter empties it first.
        if (gtk_widget_has_focus(w->search) && *gtk_entry_get_text(GTK_ENTRY(w->search)) != '\0') {
            gtk_entry_set_text(GTK_ENTRY(w->search), "");
            return TRUE;
        }
        gtk_widget_destroy(w->window);
        return TRUE;
    }
    if ((event->keyval == GDK_KEY_w || event->keyval == GDK_KEY_W) && mods == GDK_CONTROL_MASK) {
        gtk_widget_destroy(w->window);
        return TRUE;
    }
    if ((event->keyval == GDK_KEY_f || event->keyval == GDK_KEY_F) && mods == GDK_CONTROL_MASK) {
        gtk_widget_grab_focus(w->search);
        return TRUE;
    }
    if (event->keyval == GDK_KEY_Delete && mods == 0 && gtk_widget_has_focus(w->view)) {
        on_delete_clicked(nullptr, w);
        return TRUE;
    }
    return FALSE;
}

void on_destroy(GtkWidget *, gpointer data)
{
    auto *w = static_cast<Window *>(data);
    w->window = nullptr;
    w->all->actions->closed(w->archive->path);
    if (--w->all->open == 0 && gtk_main_level() > 0)
        gtk_main_quit();
}

GtkTreeViewColumn *add_column(GtkWidget *view, const char *title, int text, int sort, bool name)
{
    GtkTreeViewColumn *col = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(col, title);
    if (name) {
        GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(col, icon, FALSE);
        gtk_tree_view_column_add_attribute(col, icon, "icon-name", col_icon);
    }
    GtkCellRenderer *cell = gtk_cell_renderer_text_new();
    if (name) {
        // A tree view gives every other column at least the width of its widest text: the name
        // column asks for little and takes what the others leave, so that long names are
        // shortened instead of pushing the other columns out of the window.
        g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
        gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(col, name_min_width);
        gtk_tree_view_column_set_expand(col, TRUE);
    } else {
        g_object_set(cell, "xalign", text == col_size_text ? 1.0 : 0.0, nullptr);
        gtk_cell_renderer_set_padding(cell, 8, 0);
    }
    gtk_tree_view_column_pack_start(col, cell, TRUE);
    gtk_tree_view_column_add_attribute(col, cell, "text", text);
    gtk_tree_view_column_set_resizable(col, TRUE);
    gtk_tree_view_column_set_sort_column_id(col, sort);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
    return col;
}

void build(Window *w)
{
    w->store = gtk_tree_store_new(col_count, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT64,
                                  G_TYPE_INT64, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN);
    fill(w->store, w->archive->entries);
    w->filter = gtk_tree_model_filter_new(GTK_TREE_MODEL(w->store), nullptr);
    gtk_tree_model_filter_set_visible_column(GTK_TREE_MODEL_FILTER(w->filter), col_visible);
    GtkTreeModel *sorted = gtk_tree_model_sort_new_with_model(w->filter);
    const int sort_columns[] = {col_name, col_size, col_mtime};
    for (int i = 0; i < 3; ++i) {
        w->keys[i] = {GTK_TREE_SORTABLE(sorted), sort_columns[i]};
        gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(sorted), sort_columns[i], compare_rows, &w->keys[i],
                                        nullptr);
    }
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(sorted), col_name, GTK_SORT_ASCENDING);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window),
                         // TRANSLATORS: the archive window's title; %s is the archive's name, "zorvik" the
                         // program's
                         say(_("%s – zorvik"), base_name(w->archive->path)).c_str());
    gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
    fit_to_screen(GTK_WINDOW(w->window), 720, 480);

    w->view = gtk_tree_view_new_with_model(sorted);
    g_object_unref(sorted);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(w->view), FALSE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(w->view)), GTK_SELECTION_MULTIPLE);
    // TRANSLATORS: headers of the archive window's columns: an entry's name, its size, and when it was last
    // changed
    add_column(w->view, _("Name"), col_name, col_name, true);
    add_column(w->view, _("Size"), col_size_text, col_size, false);
    add_column(w->view, _("Modified"), col_when_text, col_mtime, false);
    gtk_tree_view_enable_model_drag_source(GTK_TREE_VIEW(w->view), GDK_BUTTON1_MASK, &uri_target, 1,
                                           GDK_ACTION_COPY);
    g_signal_connect(w->view, "drag-data-get", G_CALLBACK(on_drag_data_get), w);
    g_signal_connect(w->view, "row-activated", G_CALLBACK(on_row_activated), w);

    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), w->view);
    // Files are dropped onto the list; the list itself, a drag source, would take them for rows.
    if (w->archive->changeable) {
        gtk_drag_dest_set(scroll, GTK_DEST_DEFAULT_ALL, &uri_target, 1, GDK_ACTION_COPY);
        g_signal_connect(scroll, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
    }

    w->search = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(w->search), _("Filter by name"));
    atk_object_set_name(gtk_widget_get_accessible(w->search), _("Filter by name"));
    g_signal_connect(w->search, "search-changed", G_CALLBACK(on_search_changed), w);

    GtkWidget *extract_button = gtk_button_new_with_mnemonic(_("_Extract…"));
    gtk_widget_set_tooltip_text(extract_button,
                                _("Extracts the selected entries, or all of them when none is selected"));
    GtkWidget *close_button = gtk_button_new_with_mnemonic(_("_Close"));
    // TRANSLATORS: the archive window's button that reads every entry to find damage
    GtkWidget *test_button = gtk_button_new_with_mnemonic(C_("archive", "_Test"));
    gtk_widget_set_tooltip_text(test_button, _("Reads every entry in full and says which are damaged"));
    w->delete_button = gtk_button_new_with_mnemonic(C_("entries", "_Delete"));
    gtk_widget_set_tooltip_text(w->delete_button,
                                w->archive->changeable
                                    ? _("Deletes the selected entries from the archive")
                                    : _("Entries can be added and deleted only in archives of a type that "
                                        "is written here (.zip, .7z, .tar and the compressed tars)."));
    gtk_widget_set_sensitive(w->delete_button, FALSE);
    g_signal_connect(extract_button, "clicked", G_CALLBACK(on_extract_clicked), w);
    g_signal_connect(test_button, "clicked", G_CALLBACK(on_test_clicked), w);
    g_signal_connect(w->delete_button, "clicked", G_CALLBACK(on_delete_clicked), w);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(w->view)), "changed",
                     G_CALLBACK(on_selection_changed), w);
    g_signal_connect_swapped(close_button, "clicked", G_CALLBACK(gtk_widget_destroy), w->window);
    GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    gtk_container_add(GTK_CONTAINER(buttons), test_button);
    gtk_container_add(GTK_CONTAINER(buttons), w->delete_button);
    gtk_container_add(GTK_CONTAINER(buttons), close_button);
    gtk_container_add(GTK_CONTAINER(buttons), extract_button);
    // The archive's own buttons apart from the window's.
    gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(buttons), test_button, TRUE);
    gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(buttons), w->delete_button, TRUE);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    gtk_box_pack_start(GTK_BOX(box), w->search, FALSE, FALSE, 0);
    w->encoding = w->archive->name_encoding;
    if (!w->encoding.empty())
        gtk_box_pack_start(GTK_BOX(box), encoding_row(w), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    g_signal_connect(w->window, "key-press-event", G_CALLBACK(on_key), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    gtk_widget_show_all(w->window);
    gtk_widget_grab_focus(w->view);
}

} // namespace

int show_archive_windows(const std::vector<OpenedArchive> &archives, const ArchiveActions &actions)
{
    Windows all{&actions, {}, 0};
    for (const auto &a : archives) {
        auto w = std::make_unique<Window>();
        w->archive = &a;
        w->all = &all;
        build(w.get());
        // Each one a little below and right of the one before, so that all of them can be seen.
        if (!all.list.empty()) {
            int x, y;
            gtk_window_get_position(GTK_WINDOW(all.list.back()->window), &x, &y);
            gtk_window_move(GTK_WINDOW(w->window), x + 32, y + 32);
        }
        ++all.open;
        all.list.push_back(std::move(w));
    }
    if (!stop_requested.load())
        gtk_main();
    int status = 0;
    for (auto &w : all.list) {
        if (w->window != nullptr)
            gtk_widget_destroy(w->window);
        g_object_unref(w->filter);
        g_object_unref(w->store);
        status = std::max(status, w->status);
    }
    return status;
}

} // namespace zorvik::gtk
