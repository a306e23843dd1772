// The few windows: progress with Cancel, password, errors, the archive's listing, the --add dialog.
// The work runs in a thread of its own, so that the windows stay alive; it reaches the toolkit only
// through the main loop.
#include <condition_variable>
#include <csignal>
#include <exception>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <mutex>
#include <thread>

#include "common/own.hpp"
#include "zorvik/frontend.hpp"
#include "zorvik/paths.hpp"

namespace zorvik {

namespace {

// Puts windows on the front-end interface, sharing state with the toolkit's callbacks through
// structs on the caller's stack, which stay valid because the caller blocks until the window or
// the work has ended. A job gets a worker thread, two timers and a main loop of its own; the
// worker's last act queues the callback that quits that loop, and after that the timers and the
// window go and a caught exception is thrown again. A password request goes the other way, with
// the worker waiting on a condition variable. Dialogs run through one wrapper, so that a stop
// signal can answer them.
constexpr guint progress_delay_ms = 500;
constexpr size_t shown_messages = 25;

// Cuts a long list so that the dialog stays a usable size: 27 lines give the first 25 and "… and 2
// more.", while exactly 25 give no such line. An empty list gives an empty string, for which
// message() adds no secondary text.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size() && i < shown_messages; ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    if (lines.size() > shown_messages)
        text += "\n… and " + std::to_string(lines.size() - shown_messages) + " more.";
    return text;
}

// The dialog being run, answered with Cancel when a stop signal comes.
GtkDialog *running_dialog = nullptr;

int run_dialog(GtkWidget *dialog)
{
    // Once a stop was asked for, a dialog is answered without being run. Callers treat this like a
    // real Cancel and still destroy the widget themselves.
    if (stop_requested.load())
        return GTK_RESPONSE_CANCEL;
    // Dialogs can nest, since the main loop goes on dispatching while one runs. The outer one is
    // put back afterwards, and at the outermost level that is null, so the signal callback does
    // not answer a dialog that has ended.
    GtkDialog *outer = running_dialog;
    running_dialog = GTK_DIALOG(dialog);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    running_dialog = outer;
    return response;
}

// A stop (the session ending, a kill) ends whatever waits for the user; running work sees the
// flag and cleans up after itself.
gboolean on_stop_signal(gpointer)
{
    // Set before anything is woken, so that code which resumes and wants to run another dialog
    // already finds the flag. GLib dispatches this callback from the main loop and not inside the
    // signal handler, which is why toolkit calls are allowed here.
    stop_requested.store(true);
    if (running_dialog != nullptr)
        gtk_dialog_response(running_dialog, GTK_RESPONSE_CANCEL);
    // gtk_main_quit needs a running gtk_main, which here is the archive window's. gtk_dialog_run
    // and Gtk::run use loops of their own that this level does not count; a job's loop ends when
    // its worker does.
    if (gtk_main_level() > 0)
        gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

void message(GtkMessageType type, const std::string &heading, const std::string &detail)
{
    // The heading goes in as an argument of "%s", because file names may hold a percent sign that
    // would otherwise be read as a format.
    GtkWidget *dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, GTK_BUTTONS_CLOSE, "%s", heading.c_str());
    if (!detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "zorvik");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    run_dialog(dialog);
    gtk_widget_destroy(dialog);
}

// Gives nothing for Cancel or a closed window, but an empty string when OK is pressed on an empty
// field, so callers can tell the two apart.
std::optional<std::string> password_dialog(const std::string &archive, bool again)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons("Password", nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    GtkWidget *box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    // The parentheses make the right side a std::string first; without them two plain character
    // pointers would meet at a plus sign, which does not compile.
    std::string text =
        (again ? "That password is not right.\n" : "") + ("\"" + archive + "\" is protected by a password:");
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text.c_str()), FALSE, FALSE, 0);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    // Together with the default response set above, this makes Return in the field act as OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_widget_show_all(dialog);
    std::optional<std::string> answer;
    // The entry owns the text, so it is copied into the answer before the dialog is destroyed.
    if (run_dialog(dialog) == GTK_RESPONSE_OK)
        answer = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(dialog);
    return answer;
}

// A password asked for from the worker thread, answered on the main thread.
struct PasswordRequest {
    std::string archive;
    bool again;
    std::optional<std::string> answer;
    // Guards answer and done, the two fields written by the answering side while the asker may be
    // waiting.
    std::mutex mutex;
    std::condition_variable answered;
    // The condition that is waited for, so that an answer given before the wait begins is not
    // missed and a spurious wakeup does not end it.
    bool done = false;
};

gboolean answer_password(gpointer data)
{
    auto *req = static_cast<PasswordRequest *>(data);
    // The dialog runs before the lock is taken, so the mutex is held just for handing over the
    // result.
    auto answer = password_dialog(req->archive, req->again);
    std::lock_guard lock(req->mutex);
    req->answer = std::move(answer);
    req->done = true;
    // Notified with the lock still held: the request lives on the asker's stack, and an asker that
    // saw done early could destroy the condition variable before this call reached it.
    req->answered.notify_one();
    return G_SOURCE_REMOVE;
}

std::optional<std::string> ask_password_from_worker(const std::string &archive, bool again)
{
    PasswordRequest req;
    req.archive = archive;
    req.again = again;
    // A null context means the default one, which the main loop serves. The request may live on
    // this stack because the function does not return before done is set.
    g_main_context_invoke(nullptr, answer_password, &req);
    std::unique_lock lock(req.mutex);
    req.answered.wait(lock, [&] { return req.done; });
    return req.answer;
}

// What one call of Gtk::run shares with its callbacks. The widget pointers stay null until
// show_progress has run, and a null window is how the others know that nothing is shown yet. The
// worker writes error, which is read after the join.
struct Running {
    Job *job;
    std::string title;
    GMainLoop *loop = nullptr;
    GtkWidget *window = nullptr;
    GtkWidget *label = nullptr;
    GtkWidget *bar = nullptr;
    std::exception_ptr error;
};

// Asks the job to stop but does not end the loop: the window stays until the worker returns. The
// label's text doubles as the mark that tick() looks for, so the two literals must stay the same.
void on_cancel(GtkWidget *, gpointer data)
{
    auto *r = static_cast<Running *>(data);
    r->job->cancel();
    gtk_label_set_text(GTK_LABEL(r->label), "Cancelling…");
}

// Closing the window counts as Cancel. TRUE keeps the toolkit from destroying it, since tick() and
// run() still use its widgets.
gboolean on_delete(GtkWidget *w, GdkEvent *, gpointer data)
{
    on_cancel(w, data);
    return TRUE; // the window goes when the work has stopped
}

// Runs once, when the delay is over. It sets window and then removes its own source, so run() can
// read from window whether the timer still exists.
gboolean show_progress(gpointer data)
{
    auto *r = static_cast<Running *>(data);
    r->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(r->window), r->title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(r->window), 420, -1);
    gtk_window_set_position(GTK_WINDOW(r->window), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(r->window), 12);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    r->label = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(r->label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(r->label), 0);
    r->bar = gtk_progress_bar_new();
    GtkWidget *cancel = gtk_button_new_with_mnemonic("_Cancel");
    gtk_widget_set_halign(cancel, GTK_ALIGN_END);
    gtk_box_pack_start(GTK_BOX(box), r->label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), r->bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), cancel, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(r->window), box);
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), r);
    g_signal_connect(r->window, "delete-event", G_CALLBACK(on_delete), r);
    gtk_widget_show_all(r->window);
    return G_SOURCE_REMOVE;
}

gboolean tick(gpointer data)
{
    auto *r = static_cast<Running *>(data);
    if (r->window != nullptr) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(r->bar), r->job->fraction());
        // Without this check the next tick, at most about a tenth of a second later, would write
        // the current item over the notice.
        if (std::string(gtk_label_get_text(GTK_LABEL(r->label))) != "Cancelling…")
            gtk_label_set_text(GTK_LABEL(r->label), r->job->item().c_str());
    }
    return G_SOURCE_CONTINUE;
}

// Queued by the worker and dispatched by the main loop, so the loop is quit from the thread that
// runs it.
gboolean work_done(gpointer data)
{
    g_main_loop_quit(static_cast<Running *>(data)->loop);
    return G_SOURCE_REMOVE;
}

class Gtk final : public Frontend {
public:
    void run(Job &job, const std::string &title, const std::function<void()> &work) override
    {
        // Set for the length of this run and cleared after it, before any exception goes out.
        job.ask_password = ask_password_from_worker;
        Running r;
        r.job = &job;
        r.title = title;
        r.loop = g_main_loop_new(nullptr, FALSE);
        // Work that ends within the 500 ms shows no window at all, which spares short jobs a flash
        // on the screen.
        guint show_id = g_timeout_add(progress_delay_ms, show_progress, &r);
        guint tick_id = g_timeout_add(100, tick, &r);
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                // An exception that left the thread's function would end the program, so it is
                // kept and thrown again on the calling thread.
                r.error = std::current_exception();
            }
            // Dispatched inside the running loop, never before it runs.
            g_idle_add(work_done, &r);
        });
        g_main_loop_run(r.loop);
        // The loop has quit, but the thread may still be on its way out. After the join nothing in
        // it touches r, and error can be read without a lock.
        worker.join();
        // A timer that has fired has already removed itself, and GLib complains when a source that
        // is gone is removed again.
        if (r.window == nullptr)
            g_source_remove(show_id);
        // tick() holds a pointer to r, so its timer must be gone before the window is destroyed
        // and this function returns.
        g_source_remove(tick_id);
        if (r.window != nullptr)
            gtk_widget_destroy(r.window);
        g_main_loop_unref(r.loop);
        job.ask_password = nullptr;
        // Comes last, so that a failed job leaves no timer, window or loop behind either.
        if (r.error)
            std::rethrow_exception(r.error);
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

    int show_archive(const std::string &archive_path, const std::vector<ListedEntry> &entries,
                     const std::function<int(const std::string &)> &extract) override;

    std::optional<AddChoice> ask_add(const AddChoice &proposal) override;

    // Until the questions have windows of their own, the headless answers hold.
    ConflictAnswer ask_conflict(const std::string &existing, bool is_folder) override
    {
        return headless_->ask_conflict(existing, is_folder);
    }

    std::optional<std::string> choose_other_folder(const std::string &folder, const std::string &reason) override
    {
        return headless_->choose_other_folder(folder, reason);
    }

    void notify_done(const std::string &made, const std::string &folder) override
    {
        headless_->notify_done(made, folder);
    }

private:
    std::unique_ptr<Frontend> headless_ = make_headless_frontend();
};

struct ArchiveWindow {
    std::string archive_path;
    // Points at the caller's function, which outlives the window because show_archive blocks.
    const std::function<int(const std::string &)> *extract;
    GtkWidget *window;
    // Stays 0 when nothing is extracted; otherwise it is the result of the latest extraction.
    int status = 0;
};

void on_extract_clicked(GtkWidget *, gpointer data)
{
    auto *w = static_cast<ArchiveWindow *>(data);
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        "Extract into", GTK_WINDOW(w->window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Extract", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_name(w->archive_path).c_str());
    std::string folder;
    if (run_dialog(chooser) == GTK_RESPONSE_ACCEPT) {
        // The chooser gives null when the choice has no local path; the folder then stays empty
        // and the click does nothing, as after Cancel.
        zv::gstr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
        if (chosen)
            folder = chosen.get();
    }
    // Destroyed before the extraction starts, so that the chooser does not stay on the screen
    // meanwhile.
    gtk_widget_destroy(chooser);
    if (folder.empty())
        return;
    w->status = (*w->extract)(folder);
    if (w->status == 0)
        message(GTK_MESSAGE_INFO, "\"" + base_name(w->archive_path) + "\" was extracted.", "Into " + folder);
}

int Gtk::show_archive(const std::string &archive_path, const std::vector<ListedEntry> &entries,
                      const std::function<int(const std::string &)> &extract)
{
    ArchiveWindow w{archive_path, &extract, gtk_window_new(GTK_WINDOW_TOPLEVEL)};
    gtk_window_set_title(GTK_WINDOW(w.window), (base_name(archive_path) + " – zorvik").c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), 640, 420);
    gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
    // The button and the window's own close control both end in "destroy", so this one handler
    // ends the gtk_main below for either.
    g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkListStore *store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    for (const ListedEntry &e : entries) {
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        // Both branches give a string allocated by GLib, so one owner can free either. A file of
        // 5200 bytes shows as "5.2 kB"; folders and negative sizes stay blank.
        zv::gstr size(e.size >= 0 && e.kind == 'f' ? g_format_size(guint64(e.size)) : g_strdup(""));
        std::string when;
        if (e.mtime != 0) {
            zv::gstr text;
            // Null for a time outside the range GLib can represent; the column is then left blank,
            // as it is for an mtime of 0.
            if (GDateTime *dt = g_date_time_new_from_unix_local(e.mtime)) {
                text.reset(g_date_time_format(dt, "%Y-%m-%d %H:%M"));
                g_date_time_unref(dt);
            }
            if (text)
                when = text.get();
        }
        // The store copies the strings, so the temporaries may go at the end of the loop body. The
        // -1 ends the list of column and value pairs.
        gtk_list_store_set(store, &it, 0, e.path.c_str(), 1, size.get(), 2, when.c_str(), -1);
    }
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds a reference of its own, so the store now goes with the view.
    g_object_unref(store);
    const char *titles[] = {"Name", "Size", "Modified"};
    // The index is both the title's position and the store's column, so the titles must keep the
    // order in which the rows are filled.
    for (int i = 0; i < 3; ++i) {
        GtkTreeViewColumn *col = gtk_tree_view_column_new_with_attributes(
            titles[i], gtk_cell_renderer_text_new(), "text", i, nullptr);
        gtk_tree_view_column_set_resizable(col, TRUE);
        gtk_tree_view_column_set_expand(col, i == 0);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
    }
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    GtkWidget *extract_button = gtk_button_new_with_mnemonic("_Extract…");
    GtkWidget *close_button = gtk_button_new_with_mnemonic("_Close");
    g_signal_connect(extract_button, "clicked", G_CALLBACK(on_extract_clicked), &w);
    // Swapped, so that the window and not the clicked button is what gets destroyed.
    g_signal_connect_swapped(close_button, "clicked", G_CALLBACK(gtk_widget_destroy), w.window);
    GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    gtk_container_add(GTK_CONTAINER(buttons), close_button);
    gtk_container_add(GTK_CONTAINER(buttons), extract_button);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w.window), box);
    gtk_widget_show_all(w.window);
    // A stop that came before this point found no gtk_main to quit, so entering one now would wait
    // for a user who is no longer asked.
    if (!stop_requested.load())
        gtk_main();
    return w.status;
}

std::optional<AddChoice> Gtk::ask_add(const AddChoice &proposal)
{
    static const char *const formats[] = {".zip", ".7z", ".tar.gz", ".tar.xz"};
    GtkWidget *dialog = gtk_dialog_new_with_buttons("Compress", nullptr, GtkDialogFlags(0), "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "C_reate", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);

    GtkWidget *name = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(name), proposal.name.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(name), TRUE);
    gtk_widget_set_hexpand(name, TRUE);
    GtkWidget *format = gtk_combo_box_text_new();
    // The extension serves as both id and text, so the active id read back later is the extension
    // itself.
    for (const char *f : formats)
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(format), f, f);
    // An id that is not in the list selects nothing, and the check below then falls back to the
    // first entry: a proposal of ".rar" shows .zip.
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(format), proposal.extension.c_str());
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(format)) < 0)
        gtk_combo_box_set_active(GTK_COMBO_BOX(format), 0);
    GtkWidget *folder = gtk_file_chooser_button_new("Folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(folder), proposal.folder.c_str());

    const char *labels[] = {"_Name:", "_Format:", "F_older:"};
    // Runs parallel to labels: the index pairs a label with its field, gives the grid row and ties
    // the label's mnemonic to the field.
    GtkWidget *fields[] = {name, format, folder};
    for (int i = 0; i < 3; ++i) {
        GtkWidget *label = gtk_label_new_with_mnemonic(labels[i]);
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), fields[i]);
        gtk_label_set_xalign(GTK_LABEL(label), 1);
        gtk_grid_attach(GTK_GRID(grid), label, 0, i, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), fields[i], 1, i, 1, 1);
    }
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, TRUE, TRUE, 0);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 420, -1);
    gtk_widget_show_all(dialog);

    std::optional<AddChoice> choice;
    // A refused name goes round again with the same dialog, so what the user entered is kept. Any
    // other response leaves choice empty.
    while (run_dialog(dialog) == GTK_RESPONSE_OK) {
        std::string n = gtk_entry_get_text(GTK_ENTRY(name));
        zv::gstr dir(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(folder)));
        const char *ext = gtk_combo_box_get_active_id(GTK_COMBO_BOX(format));
        // The name is to be a single file name, so a slash and the two directory entries are
        // refused along with an empty one.
        if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) {
            message(GTK_MESSAGE_ERROR, "The name cannot be used.", "A name is needed, without \"/\".");
            continue;
        }
        // The suffix is cut regardless of case, and only if something remains: with .zip chosen
        // "Photos.ZIP" becomes "Photos", but ".zip" alone stays. With .7z chosen "photos.zip"
        // keeps its ending, since its last three characters are not ".7z".
        std::string e = ext ? ext : ".zip";
        // "photos.zip" typed with zip chosen is still photos.zip.
        if (n.size() > e.size() && g_ascii_strcasecmp(n.c_str() + n.size() - e.size(), e.c_str()) == 0)
            n.resize(n.size() - e.size());
        choice = AddChoice{dir ? dir.get() : proposal.folder, n, e};
        break;
    }
    gtk_widget_destroy(dialog);
    return choice;
}

} // namespace

// Gives null when no display can be opened, and then no signal source has been installed. Both
// parameters are ignored.
std::unique_ptr<Frontend> make_gtk_frontend(int *, char ***)
{
    // Our own options must not be read as the toolkit's.
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    // These sources stay for the life of the program and act when the main loop dispatches them.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        g_unix_signal_add(sig, on_stop_signal, nullptr);
    return std::make_unique<Gtk>();
}

} // namespace zorvik
