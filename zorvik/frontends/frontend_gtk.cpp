// The few windows: progress with Cancel, password, errors, the questions, the --add dialog (the
// archive windows have a file of their own). The work runs in a thread of its own, so that the
// windows stay alive; it reaches the toolkit only through the main loop.
#include <algorithm>
#include <exception>
#include <string_view>
#include <glib-unix.h>
#include <thread>

#include "common/own.hpp"
#include "zorvik/frontends/frontend.hpp"
#include "zorvik/engine/formats.hpp"
#include "zorvik/frontends/frontend_gtk.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/frontends/progress.hpp"
#include "zorvik/infra/process.hpp"

namespace zorvik {

namespace gtk {

namespace {

constexpr size_t shown_messages = 25;

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size() && i < shown_messages; ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    if (lines.size() > shown_messages) {
        // Appended in two steps: GCC 12 misreads "\n" + std::string in release builds (-Wrestrict).
        text += '\n';
        // TRANSLATORS: below a list of messages, when more of them were left out; %s is how many
        text += say(_("… and %s more."), std::to_string(lines.size() - shown_messages));
    }
    return text;
}

// A stop (the session ending, a kill) ends whatever waits for the user: every dialog being run
// (gtk_dialog_run makes it modal) is answered with Cancel, the archive windows close. Running work
// sees the flag and cleans up after itself; a dialog asked for later is not shown at all.
void end_what_waits_for_the_user()
{
    // Held while they are answered: an answer may destroy another dialog of the list.
    std::vector<zv::gobj<GtkDialog>> running;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next)
        if (GTK_IS_DIALOG(w->data) && gtk_window_get_modal(GTK_WINDOW(w->data)))
            running.emplace_back(GTK_DIALOG(g_object_ref(w->data)));
    g_list_free(windows);
    for (const auto &dialog : running)
        gtk_dialog_response(dialog.get(), GTK_RESPONSE_CANCEL);
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

} // namespace

int run_dialog(GtkWidget *dialog)
{
    if (stop_requested.load())
        return GTK_RESPONSE_CANCEL;
    return gtk_dialog_run(GTK_DIALOG(dialog));
}

void message(GtkMessageType type, const std::string &heading, const std::string &detail)
{
    GtkWidget *dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, GTK_BUTTONS_CLOSE, "%s", heading.c_str());
    if (!detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "zorvik");
    own_question(dialog);
    fit_to_screen(GTK_WINDOW(dialog), -1, -1);
    run_dialog(dialog);
    gtk_widget_destroy(dialog);
}

namespace {

struct Fit {
    int width, height;
};

// Room for the title bar and the panel that the work area may not count.
constexpr int spare_width = 48, spare_height = 64;

GdkMonitor *monitor_of(GtkWidget *widget)
{
    GdkDisplay *display = gtk_widget_get_display(widget);
    GdkWindow *window = gtk_widget_get_window(widget);
    GdkMonitor *monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (monitor == nullptr)
        monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

// The largest the window may ever be. A hint, not a resize: the toolkit keeps every later size
// inside it, the file chooser's own restored size included, so that the window never shows larger
// for a moment.
void limit_size(GtkWindow *window, const GdkRectangle &area)
{
    GdkGeometry hints{};
    hints.max_width = area.width - spare_width;
    hints.max_height = area.height - spare_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
}

void on_fit_map(GtkWidget *widget, gpointer data)
{
    auto *fit = static_cast<Fit *>(data);
    GdkMonitor *monitor = monitor_of(widget);
    if (monitor == nullptr)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    limit_size(GTK_WINDOW(widget), area);
    const int max_w = area.width - spare_width, max_h = area.height - spare_height;
    int w, h;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    if (fit->width > 0)
        w = fit->width;
    if (fit->height > 0)
        h = fit->height;
    const int new_w = std::min(w, max_w), new_h = std::min(h, max_h);
    int old_w, old_h;
    gtk_window_get_size(GTK_WINDOW(widget), &old_w, &old_h);
    if (new_w == old_w && new_h == old_h)
        return;
    gtk_window_resize(GTK_WINDOW(widget), new_w, new_h);
    // Placed for its old size, it may now stick out of the screen's top or left.
    gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - new_w) / 2,
                    area.y + (area.height - new_h) / 2);
}

// A window that grows after it shows (the file chooser sizes itself once its folder is read) is
// moved back onto the work area.
gboolean on_fit_configure(GtkWidget *widget, GdkEventConfigure *event, gpointer)
{
    GdkMonitor *monitor = monitor_of(widget);
    if (monitor == nullptr)
        return FALSE;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int at_x, at_y;
    gtk_window_get_position(GTK_WINDOW(widget), &at_x, &at_y);
    const int x = std::max(area.x, std::min(at_x, area.x + area.width - event->width));
    const int y = std::max(area.y, std::min(at_y, area.y + area.height - event->height));
    if (x != at_x || y != at_y)
        gtk_window_move(GTK_WINDOW(widget), x, y);
    return FALSE;
}

} // namespace

void fit_to_screen(GtkWindow *window, int width, int height)
{
    if (width > 0 || height > 0)
        gtk_window_set_default_size(window, width, height);
    // The screen the window will most likely be on, before it is shown; "map" looks again at the
    // one it is on.
    if (GdkMonitor *monitor = monitor_of(GTK_WIDGET(window))) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        limit_size(window, area);
    }
    g_signal_connect(window, "configure-event", G_CALLBACK(on_fit_configure), nullptr);
    g_signal_connect_data(
        window, "map", G_CALLBACK(on_fit_map), new Fit{width, height},
        [](gpointer data, GClosure *) { delete static_cast<Fit *>(data); }, GConnectFlags(0));
}

namespace {

struct MainCall {
    const std::function<void()> *call;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
};

gboolean run_main_call(gpointer data)
{
    auto *c = static_cast<MainCall *>(data);
    (*c->call)();
    std::lock_guard lock(c->mutex);
    c->done = true;
    c->answered.notify_one();
    return G_SOURCE_REMOVE;
}

} // namespace

void on_main_thread(const std::function<void()> &call)
{
    MainCall c;
    c.call = &call;
    // Runs at once when this thread owns the main context or can take it; queued when the main
    // thread runs the loop.
    g_main_context_invoke(nullptr, run_main_call, &c);
    std::unique_lock lock(c.mutex);
    c.answered.wait(lock, [&] { return c.done; });
}

namespace {

std::optional<std::string> password_dialog(const std::string &archive, bool again)
{
    // TRANSLATORS: the title of the window that asks for an archive's password
    GtkWidget *dialog = gtk_dialog_new_with_buttons(_("Password"), nullptr, GTK_DIALOG_MODAL, _("_Cancel"),
                                                    GTK_RESPONSE_CANCEL, _("_OK"), GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    own_question(dialog);
    GtkWidget *box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    // TRANSLATORS: %s is the archive; the field for its password follows
    std::string text = say(_("\"%s\" is protected by a password:"), archive);
    if (again)
        text = std::string(_("That password is not right.")) + "\n" + text;
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text.c_str()), FALSE, FALSE, 0);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_widget_show_all(dialog);
    std::optional<std::string> answer;
    const Asking asking;
    if (run_dialog(dialog) == GTK_RESPONSE_OK)
        answer = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(dialog);
    return answer;
}

std::optional<std::string> ask_password_from_worker(const std::string &archive, bool again)
{
    std::optional<std::string> answer;
    on_main_thread([&] { answer = password_dialog(archive, again); });
    return answer;
}

// "5.2 kB, modified 2024-05-01 10:00": what the question shows of one side; empty when nothing
// is known of it (an archive that is still to be made).
std::string side_text(const ConflictSide &side)
{
    const std::string when = when_text(side.mtime);
    if (side.size && !when.empty())
        // TRANSLATORS: in the question about a taken name: a file's size ("5.2 kB"), then its date
        return say(_("%1$s, modified %2$s"), size_text(*side.size), when);
    if (side.size)
        return size_text(*side.size);
    if (!when.empty())
        // TRANSLATORS: in the question about a taken name: a folder's date
        return say(_("modified %s"), when);
    return {};
}

// The two sides, one above the other, so that Replace and Keep both are no guess.
GtkWidget *sides_grid(const ConflictQuestion &q)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    // TRANSLATORS: in the question about a taken name: the one that is there, and the one that
    // the job is about to put there; each is followed by its size and date
    const std::pair<const char *, const ConflictSide *> rows[] = {{_("Existing one:"), &q.old_one},
                                                                  {_("New one:"), &q.new_one}};
    int row = 0;
    for (const auto &[title, side] : rows) {
        const std::string text = side_text(*side);
        if (text.empty())
            continue;
        GtkWidget *name = gtk_label_new(title);
        gtk_label_set_xalign(GTK_LABEL(name), 0);
        GtkWidget *value = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(value), 0);
        gtk_grid_attach(GTK_GRID(grid), name, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), value, 1, row, 1, 1);
        ++row;
    }
    return grid;
}

ConflictAnswer conflict_dialog(const ConflictQuestion &q)
{
    const bool is_folder = q.is_folder;
    const std::string heading =
        say(is_folder ? _("A folder \"%s\" already exists.") : _("A file \"%s\" already exists."),
            base_name(q.existing));
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        say(is_folder
                // TRANSLATORS: %s is the folder that holds the one whose name is taken
                ? _("In \"%s\". Replace merges into it; Keep both gives the new one a number.")
                // TRANSLATORS: %s is the folder that holds the one whose name is taken
                : _("In \"%s\". Replace puts the new one in its place; Keep both gives the new one a "
                    "number."),
            dir_name(q.existing))
            .c_str());
    // TRANSLATORS: the title of the question what to do with a file whose name is taken
    gtk_window_set_title(GTK_WINDOW(dialog), _("Name already taken"));
    own_question(dialog);
    // TRANSLATORS: buttons of the question about a name that is taken: leave the new one out, keep the old
    // and the new one (the new one gets a number), or put the new one in the old one's place
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Skip"), int(Conflict::skip), _("_Keep both"),
                           int(Conflict::keep_both), _("_Replace"), int(Conflict::replace), nullptr);
    // Keep both loses nothing: it is what Return does.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), int(Conflict::keep_both));
    // TRANSLATORS: a check box: the same answer for every other name that is taken in this job
    GtkWidget *all = gtk_check_button_new_with_mnemonic(_("Do this for _all"));
    GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget *grid = sides_grid(q);
    gtk_box_pack_start(GTK_BOX(area), grid, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), all, FALSE, FALSE, 0);
    gtk_widget_show_all(grid);
    gtk_widget_show(all);
    fit_to_screen(GTK_WINDOW(dialog), -1, -1);
    const Asking asking;
    const int response = run_dialog(dialog);
    ConflictAnswer answer;
    answer.for_all = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(all));
    switch (response) {
    case int(Conflict::replace): answer.choice = Conflict::replace; break;
    case int(Conflict::keep_both): answer.choice = Conflict::keep_both; break;
    // Closed without an answer: nothing is written over, nothing is added.
    default: answer.choice = Conflict::skip; break;
    }
    gtk_widget_destroy(dialog);
    return answer;
}

std::optional<std::string> folder_dialog(const std::string &folder, const std::string &reason)
{
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        _("Choose another folder"), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, _("_Cancel"),
        // TRANSLATORS: a button of the chooser of another folder, when the first one cannot be written
        GTK_RESPONSE_CANCEL, _("_Use this folder"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // TRANSLATORS: the first %s is a folder, the second the system's reason ("Read-only file system").
    const char *sentence = _("Nothing can be created in \"%s\": %s.");
    const std::string text = say(sentence, folder, reason) + "\n" + _("Pick another folder:");
    GtkWidget *label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(chooser), label);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
    own_question(chooser);
    fit_to_screen(GTK_WINDOW(chooser), 760, 540);
    std::optional<std::string> chosen;
    const Asking asking;
    if (run_dialog(chooser) == GTK_RESPONSE_ACCEPT) {
        zv::gstr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
        if (name)
            chosen = name.get();
    }
    gtk_widget_destroy(chooser);
    return chosen;
}

std::optional<AddChoice> add_dialog(const AddChoice &proposal)
{
    // TRANSLATORS: the title of the dialog that makes an archive from the selected files
    GtkWidget *dialog = gtk_dialog_new_with_buttons(_("Compress"), nullptr, GtkDialogFlags(0), _("_Cancel"),
                                                    GTK_RESPONSE_CANCEL, _("C_reate"), GTK_RESPONSE_OK,
                                                    nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);

    GtkWidget *name = gtk_entry_new();
    // An entry takes UTF-8 only and cuts a name at its first other byte ("caf\xe9" became
    // "caf.zip"); such bytes are shown as U+FFFD instead, a mark the user sees and can change.
    zv::gstr proposed(g_utf8_make_valid(proposal.name.c_str(), gssize(proposal.name.size())));
    gtk_entry_set_text(GTK_ENTRY(name), proposed.get());
    gtk_entry_set_activates_default(GTK_ENTRY(name), TRUE);
    gtk_widget_set_hexpand(name, TRUE);
    GtkWidget *format = gtk_combo_box_text_new();
    for (const WriteFormat *f : add_dialog_formats())
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(format), f->extension, f->extension);
    // Only some formats can carry a password (libarchive writes no encrypted 7z or tar): the fields
    // are there for them and greyed out for the others, with the reason in the tooltip. The
    // password is typed twice, so that a typo does not lock the user out of the archive.
    struct PasswordFields {
        GtkWidget *password, *repeat, *cipher, *warning;
    } fields_of_password{gtk_entry_new(), gtk_entry_new(), gtk_combo_box_text_new(), gtk_label_new(nullptr)};
    PasswordFields *pw = &fields_of_password;
    for (GtkWidget *entry : {pw->password, pw->repeat}) {
        gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    }
    GtkWidget *password = pw->password;
    // AES-256 first, the default: ZipCrypto only for whoever must open the archive without a
    // program of their own, and then the user is told plainly what it is worth.
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(pw->cipher), "aes256", "AES-256");
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(pw->cipher), "zipcrypto",
                              _("ZipCrypto, for Windows' built-in zip support"));
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(pw->cipher), "aes256");
    gtk_label_set_text(GTK_LABEL(pw->warning),
                       _("ZipCrypto is weak: anyone who has the archive can break it with freely available "
                         "tools. Use it only where AES-256 cannot be opened."));
    gtk_label_set_line_wrap(GTK_LABEL(pw->warning), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(pw->warning), 48);
    gtk_label_set_xalign(GTK_LABEL(pw->warning), 0);
    gtk_widget_set_no_show_all(pw->warning, TRUE);
    auto cipher_chosen = +[](GtkComboBox *box, gpointer data) {
        auto *fields = static_cast<PasswordFields *>(data);
        const char *id = gtk_combo_box_get_active_id(box);
        const bool weak = id != nullptr && std::string_view(id) == "zipcrypto" &&
            gtk_widget_get_sensitive(GTK_WIDGET(box));
        gtk_widget_set_visible(fields->warning, weak);
    };
    g_signal_connect(pw->cipher, "changed", G_CALLBACK(cipher_chosen), pw);
    auto format_chosen = +[](GtkComboBox *box, gpointer data) {
        auto *fields = static_cast<PasswordFields *>(data);
        const char *id = gtk_combo_box_get_active_id(box);
        bool takes = false;
        for (const WriteFormat *f : add_dialog_formats())
            takes = takes || (id != nullptr && std::string_view(id) == f->extension && f->takes_password);
        for (GtkWidget *field : {fields->password, fields->repeat, fields->cipher}) {
            gtk_widget_set_sensitive(field, takes);
            gtk_widget_set_tooltip_text(field,
                                        takes ? _("Leave it empty for an archive without a password.")
                                              : _("Only .zip archives can carry a password here."));
        }
        if (!takes) {
            gtk_entry_set_text(GTK_ENTRY(fields->password), "");
            gtk_entry_set_text(GTK_ENTRY(fields->repeat), "");
        }
        gtk_widget_set_visible(
            fields->warning,
            takes && g_strcmp0(gtk_combo_box_get_active_id(GTK_COMBO_BOX(fields->cipher)), "zipcrypto") == 0);
    };
    g_signal_connect(format, "changed", G_CALLBACK(format_chosen), pw);
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(format), proposal.extension.c_str());
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(format)) < 0)
        gtk_combo_box_set_active(GTK_COMBO_BOX(format), 0);
    format_chosen(GTK_COMBO_BOX(format), pw);
    // The level, and the split into volumes, where the format has them: greyed out elsewhere.
    GtkWidget *level = gtk_combo_box_text_new();
    // TRANSLATORS: the compress dialog's levels: the fastest compression, the usual one, and the one
    // that makes the smallest archive
    const char *level_names[] = {C_("level", "Fastest"), C_("level", "Normal"), C_("level", "Smallest")};
    for (int l = 0; l < 3; ++l)
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(level), std::to_string(l).c_str(), level_names[l]);
    gtk_combo_box_set_active(GTK_COMBO_BOX(level), int(proposal.level));
    struct Volumes {
        GtkWidget *level, *split, *size, *row;
    } volumes{level, gtk_check_button_new_with_mnemonic(_("Split into _volumes of")),
              gtk_spin_button_new_with_range(1, 1000000, 1), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)};
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(volumes.size), 100);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(volumes.size), 0);
    atk_object_set_name(gtk_widget_get_accessible(volumes.size), _("Size of a volume, in MB"));
    gtk_box_pack_start(GTK_BOX(volumes.row), volumes.split, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(volumes.row), volumes.size, FALSE, FALSE, 0);
    // TRANSLATORS: after the size of a volume: megabytes, as the desktop writes them
    gtk_box_pack_start(GTK_BOX(volumes.row), gtk_label_new(_("MB")), FALSE, FALSE, 0);
    auto levels_chosen = +[](GtkComboBox *box, gpointer data) {
        auto *v = static_cast<Volumes *>(data);
        const char *id = gtk_combo_box_get_active_id(box);
        const WriteFormat *f = id ? write_format_for(std::string("a") + id) : nullptr;
        const bool leveled = f != nullptr && f->takes_level(), splits = f != nullptr && f->splits;
        gtk_widget_set_sensitive(v->level, leveled);
        gtk_widget_set_sensitive(v->split, splits);
        gtk_widget_set_sensitive(v->size,
                                 splits && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v->split)));
        if (!splits)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->split), FALSE);
        gtk_widget_set_tooltip_text(v->split,
                                    splits ? _("Each volume is a file of this size; 7-Zip and this "
                                               "program read them back as one archive.")
                                           : _("Only .7z and .zip archives can be split into "
                                               "volumes here."));
    };
    g_signal_connect(format, "changed", G_CALLBACK(levels_chosen), &volumes);
    g_signal_connect_swapped(volumes.split, "toggled", G_CALLBACK(+[](gpointer data) {
                                 auto *v = static_cast<Volumes *>(data);
                                 gtk_widget_set_sensitive(
                                     v->size, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v->split)));
                             }),
                             &volumes);
    levels_chosen(GTK_COMBO_BOX(format), &volumes);
    // The button's own chooser would remember a size taller than a small screen.
    GtkWidget *pick = gtk_file_chooser_dialog_new(
        // TRANSLATORS: the title of the chooser of the folder where the archive is put
        _("Folder"), GTK_WINDOW(dialog), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, _("_Cancel"),
        GTK_RESPONSE_CANCEL, _("_Select"), GTK_RESPONSE_ACCEPT, nullptr);
    fit_to_screen(GTK_WINDOW(pick), 760, 540);
    GtkWidget *folder = gtk_file_chooser_button_new_with_dialog(pick);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(folder), proposal.folder.c_str());
    // The folder of the files is at hand when the dialog proposes the last one used.
    if (!proposal.files_folder.empty() && proposal.files_folder != proposal.folder)
        gtk_file_chooser_add_shortcut_folder(GTK_FILE_CHOOSER(pick), proposal.files_folder.c_str(), nullptr);

    // TRANSLATORS: the labels of the compress dialog's fields: the archive's name, its type (.zip, .7z...),
    // its password, the same password again, its cipher, how hard it is compressed, the folder where
    // it is put, and its volumes
    const char *labels[] = {_("_Name:"),       _("_Format:"), _("_Password:"), _("Repeat pass_word:"),
                            _("_Encryption:"), nullptr,       _("_Level:"),    _("F_older:"),
                            _("Volumes:")};
    GtkWidget *fields[] = {name,        format, password, pw->repeat, pw->cipher,
                           pw->warning, level,  folder,   volumes.row};
    for (int i = 0; i < 9; ++i) {
        if (labels[i] != nullptr) {
            GtkWidget *label = gtk_label_new_with_mnemonic(labels[i]);
            gtk_label_set_mnemonic_widget(GTK_LABEL(label),
                                          fields[i] == volumes.row ? volumes.split : fields[i]);
            gtk_label_set_xalign(GTK_LABEL(label), 1);
            gtk_grid_attach(GTK_GRID(grid), label, 0, i, 1, 1);
        }
        gtk_grid_attach(GTK_GRID(grid), fields[i], 1, i, 1, 1);
    }
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, TRUE, TRUE, 0);
    fit_to_screen(GTK_WINDOW(dialog), 420, -1);
    gtk_widget_show_all(dialog);

    std::optional<AddChoice> choice;
    while (run_dialog(dialog) == GTK_RESPONSE_OK) {
        std::string n = gtk_entry_get_text(GTK_ENTRY(name));
        zv::gstr dir(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(folder)));
        const char *ext = gtk_combo_box_get_active_id(GTK_COMBO_BOX(format));
        if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) {
            message(GTK_MESSAGE_ERROR, _("The name cannot be used."), _("A name is needed, without \"/\"."));
            continue;
        }
        if (std::string_view(gtk_entry_get_text(GTK_ENTRY(password))) !=
            gtk_entry_get_text(GTK_ENTRY(pw->repeat))) {
            message(GTK_MESSAGE_ERROR, _("The two passwords are not the same."),
                    _("Type the same password in both fields."));
            gtk_widget_grab_focus(password);
            continue;
        }
        std::string e = ext ? ext : ".zip";
        // "photos.zip" typed with zip chosen is still photos.zip.
        if (ends_with_nocase(n, e))
            n.resize(n.size() - e.size());
        choice =
            AddChoice{dir ? dir.get() : proposal.folder, n, e, gtk_entry_get_text(GTK_ENTRY(password)),
                      g_strcmp0(gtk_combo_box_get_active_id(GTK_COMBO_BOX(pw->cipher)), "zipcrypto") == 0};
        choice->level = Level(std::max(0, gtk_combo_box_get_active(GTK_COMBO_BOX(level))));
        if (gtk_widget_get_sensitive(volumes.split) &&
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(volumes.split)))
            choice->volume_size =
                uint64_t(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(volumes.size))) * 1000 * 1000;
        break;
    }
    gtk_widget_destroy(dialog);
    return choice;
}

class Gtk final : public Frontend {
public:
    // Without the pipe (no descriptor was left for it) a stop still cancels the work, but
    // nothing wakes what waits for the user.
    explicit Gtk(const Process &process)
        : stop_watch_(process.stop_fd() < 0 ? 0 : g_unix_fd_add(process.stop_fd(), G_IO_IN, on_stop, this))
    {}
    ~Gtk() override
    {
        if (stop_watch_ != 0)
            g_source_remove(stop_watch_);
    }
    Gtk(const Gtk &) = delete;
    Gtk &operator=(const Gtk &) = delete;

    void run(Job &job, const std::string &title, const std::function<void()> &work) override
    {
        run_with_progress(job, title, work);
    }

    // On standard error as well: whoever started us from a terminal or a log sees the same.
    void show_errors(const std::string &heading, const std::vector<std::string> &messages) override
    {
        headless_->show_errors(heading, messages);
        message(GTK_MESSAGE_ERROR, heading, joined(messages));
    }

    void show_notes(const std::string &heading, const std::vector<std::string> &notes) override
    {
        headless_->show_notes(heading, notes);
        message(GTK_MESSAGE_WARNING, heading, joined(notes));
    }

    void show_report(const std::string &heading, const std::string &detail) override
    {
        headless_->show_report(heading, detail);
        message(GTK_MESSAGE_INFO, heading, detail);
    }

    int show_archives(const std::vector<OpenedArchive> &archives, const ArchiveActions &actions) override
    {
        return show_archive_windows(archives, actions);
    }

    std::optional<AddChoice> ask_add(const AddChoice &proposal) override { return add_dialog(proposal); }

    // Asked from the job's worker thread as well as from the main one.
    ConflictAnswer ask_conflict(const ConflictQuestion &question) override
    {
        ConflictAnswer answer;
        on_main_thread([&] { answer = conflict_dialog(question); });
        return answer;
    }

    std::optional<std::string> choose_other_folder(const std::string &folder,
                                                   const std::string &reason) override
    {
        std::optional<std::string> chosen;
        on_main_thread([&] { chosen = folder_dialog(folder, reason); });
        return chosen;
    }

    void notify_done(const std::string &made, const std::string &folder) override
    {
        headless_->notify_done(made, folder);
        notify_finished(made, folder);
    }

    PasswordQuestion password_question() override { return ask_password_from_worker; }

private:
    // The pipe stays readable once a stop came: the watch ends itself after the first time, and
    // whatever would wait for the user afterwards looks at the flag first.
    static gboolean on_stop(int, GIOCondition, gpointer self)
    {
        static_cast<Gtk *>(self)->stop_watch_ = 0;
        end_what_waits_for_the_user();
        return G_SOURCE_REMOVE;
    }

    guint stop_watch_;
    std::unique_ptr<Frontend> headless_ = make_headless_frontend();
};

} // namespace

} // namespace gtk

std::unique_ptr<Frontend> make_gtk_frontend(const Process &process)
{
    // Our own options must not be read as the toolkit's.
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    return std::make_unique<gtk::Gtk>(process);
}

} // namespace zorvik
