// Every item the menu can hold, one row each: what it shows and what picking it does. Adding an
// action is one row here, its command builder (actions/commands.hpp) and its catalogue entries.
#pragma once

#include <cstddef>

#include <gtk/gtk.h>
#include <libnemo-extension/nemo-menu-item.h>

#include "actions/launch.hpp"
#include "common/own.hpp"
#include "common/own_nemo.hpp"

namespace zv {

// How a label is put together from its translated first piece; nothing ever stands between pieces.
enum class LabelForm {
    plain,      // the translation alone
    quoted,     // the translation, '"', the label name, the suffix, '"'
    extract_to, // the translation, the short form of the extraction name, "/"
};

// What picking the item does.
enum class Activation {
    none,         // nothing: the item only holds a submenu
    start_zorvik, // starts the archive manager with the row's command
    offer_rar,    // the offer to install the rar tool
};

struct MenuItemRow {
    const char *name;  // identifier that Nemo keys the item by
    const char *label; // message identifier of the label's first piece
    LabelForm form;
    const char *suffix; // archive suffix of a quoted label, never translated
    const char *tip;    // message identifier of the tooltip
    const char *icon;
    Activation activation;
    Launch launch; // for start_zorvik
};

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
inline constexpr std::size_t count = add_7z + 1;
} // namespace item

// In the order of item::Id.
extern const MenuItemRow menu_items[item::count];

// What the items of one menu act on, made once per menu and shared by its items: the selection,
// the extraction name that the "Extract To" label shows, and the window the menu was built for.
// Each item holds a reference; the last one to go releases it.
class ItemTarget {
public:
    // files: the selection, borrowed (a reference of its own is taken on each file); extract_name:
    // taken over, may be null; window: whatever Nemo handed over, held weakly when it is an object.
    ItemTarget(GList *files, char *extract_name, gpointer window);
    ~ItemTarget();
    ItemTarget(const ItemTarget &) = delete;
    ItemTarget &operator=(const ItemTarget &) = delete;

    GList *files() const { return files_.get(); }
    const char *extract_name() const { return extract_name_.get(); }
    // A new reference to the window while it lives, else null.
    gobj<GtkWidget> window();

    // Gives item its reference to this target and wires its "activate" to what row says.
    void attach(NemoMenuItem *item, const MenuItemRow &row);
    // The menu's own reference, given up once every item has one.
    void release();

private:
    file_list files_;
    gstr extract_name_;
    GWeakRef window_;
    bool has_window_ = false;
    unsigned references_ = 1;
};

} // namespace zv
