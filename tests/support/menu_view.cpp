/*
 * Copies live Nemo menu items into plain values that tests can compare, and finds items or counts
 * their handlers. The two view_of overloads call each other, so a view holds submenus to any
 * depth, while the find functions stop at the first submenu level. Found items are borrowed: the
 * caller's list must stay alive while they are used.
 */
#include "tests/support/menu_view.hpp"

#include "common/own.hpp"

namespace zv::test {

namespace {

std::string text_property(NemoMenuItem *item, const char *property)
{
    char *value = nullptr;
    g_object_get(item, property, &value, nullptr);
    // g_object_get hands over a copy to free. Null becomes an empty text, so an unset property and
    // an empty one look alike.
    zv::gstr owned(value);
    return owned ? owned.get() : "";
}

} // namespace

ItemView view_of(NemoMenuItem *item)
{
    ItemView view;
    view.name = text_property(item, "name");
    view.label = text_property(item, "label");
    view.tip = text_property(item, "tip");
    view.icon = text_property(item, "icon");
    NemoMenu *menu = nullptr;
    g_object_get(item, "menu", &menu, nullptr);
    // g_object_get added a reference to the menu, which this owner drops.
    zv::gobj<NemoMenu> owned(menu);
    if (owned) {
        // Set for a submenu without items too.
        view.has_submenu = true;
        GList *children = nemo_menu_get_items(owned.get());
        view.submenu = view_of(children);
        g_list_free_full(children, g_object_unref);
    }
    return view;
}

std::vector<ItemView> view_of(GList *items)
{
    std::vector<ItemView> views;
    for (GList *node = items; node != nullptr; node = node->next)
        views.push_back(view_of(NEMO_MENU_ITEM(node->data)));
    return views;
}

std::vector<std::string> names_of(const std::vector<ItemView> &items)
{
    std::vector<std::string> names;
    for (const auto &item : items)
        names.push_back(item.name);
    return names;
}

// The first match in list order wins; null when there is none.
NemoMenuItem *find_item(GList *items, const std::string &name)
{
    for (GList *node = items; node != nullptr; node = node->next) {
        auto *item = NEMO_MENU_ITEM(node->data);
        if (text_property(item, "name") == name)
            return item;
    }
    return nullptr;
}

NemoMenuItem *find_submenu_item(GList *items, const std::string &name)
{
    for (GList *node = items; node != nullptr; node = node->next) {
        NemoMenu *menu = nullptr;
        g_object_get(node->data, "menu", &menu, nullptr);
        zv::gobj<NemoMenu> owned(menu);
        if (!owned)
            continue;
        GList *children = nemo_menu_get_items(owned.get());
        // The submenu keeps its own reference, so the item outlives this copy of the list.
        NemoMenuItem *found = find_item(children, name);
        g_list_free_full(children, g_object_unref);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

NemoMenuItem *find_anywhere(GList *items, const std::string &name)
{
    // An item at the top level wins over one of the same name in a submenu.
    NemoMenuItem *item = find_item(items, name);
    return item != nullptr ? item : find_submenu_item(items, name);
}

// An item "a" whose submenu holds "b" and "c" reads "a>b,c"; with an empty submenu it reads "a>",
// with none just "a".
std::vector<std::string> MenuItems::shape() const
{
    std::vector<std::string> shape;
    for (const auto &item : view()) {
        std::string entry = item.name;
        if (item.has_submenu) {
            entry += ">";
            for (size_t i = 0; i < item.submenu.size(); ++i)
                entry += (i ? "," : "") + item.submenu[i].name;
        }
        shape.push_back(entry);
    }
    return shape;
}

Selection::Selection(const std::vector<NemoFileInfo *> &files)
{
    // Prepending from the back keeps the order; the list takes no reference to the files.
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        list_ = g_list_prepend(list_, *file);
}

unsigned activate_handler_count(NemoMenuItem *item)
{
    const guint activate = g_signal_lookup("activate", NEMO_TYPE_MENU_ITEM);
    // Blocking each one found lets the next search find the next one.
    std::vector<gulong> found;
    // With two handlers, the first two searches find and block one each, and the third returns 0
    // and ends the loop. Handlers blocked beforehand are not counted.
    while (const gulong id =
               g_signal_handler_find(item, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                     activate, 0, nullptr, nullptr, nullptr)) {
        found.push_back(id);
        g_signal_handler_block(item, id);
    }
    // Unblocks just those blocked here, leaving the item as it was found.
    for (gulong id : found)
        g_signal_handler_unblock(item, id);
    return unsigned(found.size());
}

} // namespace zv::test
