// What a menu the builder returned shows, read back the way Nemo reads it: through the items'
// properties and the submenu's item list.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>

namespace zv::test {

// What the builder is called with in place of Nemo's provider and window: objects of no type of
// Nemo's or GTK's, which the module may hold on to but never takes for a widget. They live as long
// as the test program.
inline NemoMenuProvider *const provider =
    static_cast<NemoMenuProvider *>(g_object_new(G_TYPE_OBJECT, nullptr));
inline GtkWidget *const window = static_cast<GtkWidget *>(g_object_new(G_TYPE_OBJECT, nullptr));

struct ItemView {
    std::string name;
    std::string label;
    std::string tip;
    std::string icon;
    bool has_submenu = false;
    std::vector<ItemView> submenu;
};

ItemView view_of(NemoMenuItem *item);
std::vector<ItemView> view_of(GList *items);
std::vector<std::string> names_of(const std::vector<ItemView> &items);

// How many handlers item's "activate" has.
unsigned activate_handler_count(NemoMenuItem *item);

// The top-level item called name, or null.
NemoMenuItem *find_item(GList *items, const std::string &name);
// The submenu's item called name, or null; the pointer stays valid while the top-level item lives.
NemoMenuItem *find_submenu_item(GList *items, const std::string &name);
// The item called name at the top level or else in a submenu, or null.
NemoMenuItem *find_anywhere(GList *items, const std::string &name);

// The list that a call hands to Nemo, released as Nemo releases it.
class MenuItems {
public:
    explicit MenuItems(GList *items = nullptr) : items_(items) {}
    ~MenuItems() { reset(); }
    MenuItems(const MenuItems &) = delete;
    MenuItems &operator=(const MenuItems &) = delete;

    GList *get() const { return items_; }
    void reset(GList *items = nullptr)
    {
        // Nemo frees only a list it got; an empty answer is no list at all.
        if (items_ != nullptr)
            nemo_menu_item_list_free(items_);
        items_ = items;
    }
    std::vector<ItemView> view() const { return view_of(items_); }
    // Top-level identifiers, and for the item holding a submenu "Name>Child,Child".
    std::vector<std::string> shape() const;

private:
    GList *items_;
};

// A selection as Nemo hands it over: a list of file references, one each, that the test owns.
class Selection {
public:
    Selection(std::initializer_list<NemoFileInfo *> files) : Selection(std::vector<NemoFileInfo *>(files)) {}
    explicit Selection(const std::vector<NemoFileInfo *> &files);
    ~Selection() { g_list_free_full(list_, g_object_unref); }
    Selection(const Selection &) = delete;
    Selection &operator=(const Selection &) = delete;

    GList *get() const { return list_; }
    NemoFileInfo *operator[](size_t index) const
    {
        return NEMO_FILE_INFO(g_list_nth_data(list_, guint(index)));
    }

private:
    GList *list_ = nullptr;
};

} // namespace zv::test
