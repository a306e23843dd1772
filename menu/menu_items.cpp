#include "config.h"

#include "menu/menu_items.hpp"

#include <glib/gi18n-lib.h>

#include "rar_install/offer.hpp"

namespace zv {
namespace {

constexpr const char extract_icon[] = ZV_EXTRACT_ICON;
constexpr const char compress_icon[] = ZV_COMPRESS_ICON;

// Under which key an item keeps its share of the menu's target.
constexpr const char target_key[] = "zorvik-item-target";

// The one "activate" handler of every item; the row the item was made from comes as user data.
void on_activate(NemoMenuItem *item, gpointer data)
{
    const auto *row = static_cast<const MenuItemRow *>(data);
    auto *target = static_cast<ItemTarget *>(g_object_get_data(G_OBJECT(item), target_key));
    if (target == nullptr)
        return;
    gobj<GtkWidget> window = target->window();
    switch (row->activation) {
    case Activation::none: break;
    case Activation::start_zorvik:
        start_archive_manager(row->launch, target->files(), target->extract_name(), window.get());
        break;
    case Activation::offer_rar: offer_rar_install(window.get()); break;
    }
}

void release_target(gpointer target)
{
    static_cast<ItemTarget *>(target)->release();
}

} // namespace

// The catalogue is keyed by these identifiers, so they stay as they are even where the English
// words do not describe the item ("add to tar" opens the add dialog, "MD5 ..." is the 7z tooltip).
// N_() marks them for the catalogue template; the lookup happens when the item is made.
const MenuItemRow menu_items[item::count] = {
    {"NemoZv::extract_open",
     N_("open with zorvik"),
     LabelForm::plain,
     nullptr,
     N_("Extract the selected archive"),
     extract_icon,
     Activation::start_zorvik,
     {extract_open_command, ActionTrace::exec}},
    {"NemoZv::extract_current",
     N_("Extract Here"),
     LabelForm::plain,
     nullptr,
     N_("Extract the selected archive to the current position"),
     extract_icon,
     Activation::start_zorvik,
     {extract_current_command, ActionTrace::none}},
    {"NemoZv::extract_name",
     N_("Extract To"),
     LabelForm::extract_to,
     nullptr,
     N_("Extract the selected archive to the current position"),
     extract_icon,
     Activation::start_zorvik,
     {extract_name_command, ActionTrace::none}},
    {"NemoZv::add_normal",
     N_("add to tar"),
     LabelForm::plain,
     nullptr,
     N_("Create a compressed archive with the selected objects"),
     compress_icon,
     Activation::start_zorvik,
     {add_normal_command, ActionTrace::none}},
    {"NemoZv::add_zip",
     N_("add to tar"),
     LabelForm::quoted,
     ".zip",
     N_("Create a compressed archive with the selected objects"),
     compress_icon,
     Activation::start_zorvik,
     {add_zip_command, ActionTrace::after_start}},
    {"NemoZv::Other",
     N_("Other command"),
     LabelForm::plain,
     nullptr,
     N_("Extract the selected archive"),
     compress_icon,
     Activation::none,
     {}},
    {"NemoZv::add_rar",
     N_("add to tar"),
     LabelForm::quoted,
     ".rar",
     N_("rar the selected archive"),
     compress_icon,
     Activation::start_zorvik,
     {add_rar_command, ActionTrace::list_length}},
    // The offer takes the rar item's place and name; it needs the window to put its dialog over.
    {"NemoZv::add_rar",
     N_("add to tar install rar"),
     LabelForm::plain,
     nullptr,
     N_("rar the selected archive"),
     compress_icon,
     Activation::offer_rar,
     {}},
    {"NemoZv::add_7z",
     N_("add to 7z"),
     LabelForm::quoted,
     ".7z",
     N_("MD5 the selected archive"),
     compress_icon,
     Activation::start_zorvik,
     {add_7z_command, ActionTrace::list_length}},
};

ItemTarget::ItemTarget(GList *files, char *extract_name, gpointer window)
    : files_(nemo_file_info_list_copy(files)), extract_name_(extract_name)
{
    g_weak_ref_init(&window_, nullptr);
    if (window != nullptr && G_IS_OBJECT(window)) {
        g_weak_ref_set(&window_, window);
        has_window_ = true;
    }
}

ItemTarget::~ItemTarget()
{
    g_weak_ref_clear(&window_);
}

gobj<GtkWidget> ItemTarget::window()
{
    if (!has_window_)
        return {};
    return gobj<GtkWidget>(static_cast<GtkWidget *>(g_weak_ref_get(&window_)));
}

void ItemTarget::attach(NemoMenuItem *item, const MenuItemRow &row)
{
    if (row.activation == Activation::none)
        return;
    ++references_;
    g_object_set_data_full(G_OBJECT(item), target_key, this, release_target);
    // The selection stays where it has always been found, under "files"; the target keeps it
    // alive for as long as Nemo keeps any item of this menu.
    g_object_set_data(G_OBJECT(item), "files", files_.get());
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), const_cast<MenuItemRow *>(&row), nullptr,
                          static_cast<GConnectFlags>(0));
}

void ItemTarget::release()
{
    if (--references_ == 0)
        delete this;
}

} // namespace zv
