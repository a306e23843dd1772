// The progress window of a running job: what it does and to which archive, how much of how much,
// the entry it is at, a bar that moves within a long entry, its speed and time left once they can
// be told, Pause/Resume and Cancel. Questions of the job belong to this window (owner_window());
// while one is open the window says that it waits, and until it has shown, the question takes its
// place. The work runs on a thread of its own and reaches the toolkit only through the main loop.
#include <exception>
#include <thread>

#include "zorvik/frontends/frontend_gtk.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/frontends/progress.hpp"

namespace zorvik::gtk {

namespace {

// A job shorter than this is over before a window could be read.
constexpr guint progress_delay_ms = 500;
constexpr guint tick_ms = 100;

struct Running {
    Job *job;
    std::string title;
    GMainLoop *loop = nullptr;
    GtkWidget *window = nullptr;
    GtkWidget *heading = nullptr;
    GtkWidget *item = nullptr;
    GtkWidget *bar = nullptr;
    GtkWidget *status = nullptr;
    GtkWidget *pause = nullptr;
    guint show_id = 0;
    bool cancelling = false;
    int asking = 0; // questions of this job that are open
    Throughput speed;
    std::exception_ptr error;
};

// The job whose window questions belong to; the main thread's alone.
Running *running = nullptr;
GtkWindow *acting = nullptr;

double now()
{
    return double(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

void update(Running &r)
{
    Job &job = *r.job;
    const uint64_t done = job.done(), total = job.total();
    if (job.paused() || r.asking > 0)
        r.speed.hold(now());
    else
        r.speed.resume(now());
    r.speed.sample(now(), done);
    if (r.window == nullptr)
        return;
    const Job::Stage stage = job.stage();
    const std::string heading = progress_heading(stage.heading.empty() ? r.title : stage.heading, done, total,
                                                 stage.archive, stage.archives);
    gtk_label_set_text(GTK_LABEL(r.heading), heading.c_str());
    gtk_label_set_text(GTK_LABEL(r.item), job.item().c_str());
    // While a question is open the job stands still, and so does the bar.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(r.bar), job.fraction());
    std::string status;
    if (r.cancelling)
        status = _("Cancelling…");
    else if (r.asking > 0)
        // TRANSLATORS: under the progress bar while a question of the job is open
        status = _("Waiting for your answer…");
    else if (job.paused())
        // TRANSLATORS: under the progress bar while the job is paused
        status = _("Paused");
    else
        status = speed_line(r.speed, total);
    gtk_label_set_text(GTK_LABEL(r.status), status.c_str());
    // TRANSLATORS: the progress window's buttons: stop the job for a while, and go on with it
    gtk_button_set_label(GTK_BUTTON(r.pause), job.paused() ? C_("job", "_Resume") : C_("job", "_Pause"));
    gtk_widget_set_sensitive(r.pause, !r.cancelling);
}

void on_cancel(GtkWidget *, gpointer data)
{
    auto *r = static_cast<Running *>(data);
    r->job->cancel();
    r->cancelling = true;
    update(*r);
}

void on_pause(GtkWidget *, gpointer data)
{
    auto *r = static_cast<Running *>(data);
    if (r->job->paused())
        r->job->set_paused(false);
    else
        r->job->set_paused(true);
    update(*r);
}

gboolean on_delete(GtkWidget *w, GdkEvent *, gpointer data)
{
    on_cancel(w, data);
    return TRUE; // the window goes when the work has stopped
}

GtkWidget *left_label(PangoEllipsizeMode ellipsize)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), ellipsize);
    return label;
}

gboolean show_progress(gpointer data)
{
    auto *r = static_cast<Running *>(data);
    // A question that came first stands in for the window until it is answered.
    if (r->asking > 0)
        return G_SOURCE_CONTINUE;
    r->show_id = 0;
    r->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(r->window), r->title.c_str());
    // Its natural size: as wide as the heading wants to be, and no taller than its lines.
    gtk_window_set_resizable(GTK_WINDOW(r->window), FALSE);
    if (acting != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(r->window), acting);
        gtk_window_set_position(GTK_WINDOW(r->window), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(r->window), GTK_WIN_POS_CENTER);
    }
    gtk_container_set_border_width(GTK_CONTAINER(r->window), 12);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    // Wrapped, not shortened: the amounts come after the archive's name, however long it is.
    r->heading = left_label(PANGO_ELLIPSIZE_NONE);
    gtk_label_set_line_wrap(GTK_LABEL(r->heading), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(r->heading), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(r->heading), 60);
    PangoAttrList *bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(r->heading), bold);
    pango_attr_list_unref(bold);
    r->item = left_label(PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_width_chars(GTK_LABEL(r->item), 60);
    r->bar = gtk_progress_bar_new();
    r->status = left_label(PANGO_ELLIPSIZE_END);
    r->pause = gtk_button_new_with_mnemonic(C_("job", "_Pause"));
    GtkWidget *cancel = gtk_button_new_with_mnemonic(_("_Cancel"));
    GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    gtk_container_add(GTK_CONTAINER(buttons), r->pause);
    gtk_container_add(GTK_CONTAINER(buttons), cancel);
    for (GtkWidget *w : {r->heading, r->item, r->bar, r->status, buttons})
        gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(r->window), box);
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), r);
    g_signal_connect(r->pause, "clicked", G_CALLBACK(on_pause), r);
    g_signal_connect(r->window, "delete-event", G_CALLBACK(on_delete), r);
    update(*r);
    gtk_widget_show_all(r->window);
    return G_SOURCE_REMOVE;
}

gboolean tick(gpointer data)
{
    update(*static_cast<Running *>(data));
    return G_SOURCE_CONTINUE;
}

gboolean work_done(gpointer data)
{
    g_main_loop_quit(static_cast<Running *>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

void run_with_progress(Job &job, const std::string &title, const std::function<void()> &work)
{
    Running r;
    r.job = &job;
    r.title = title;
    r.loop = g_main_loop_new(nullptr, FALSE);
    Running *outer = running;
    running = &r;
    r.show_id = g_timeout_add(progress_delay_ms, show_progress, &r);
    const guint tick_id = g_timeout_add(tick_ms, tick, &r);
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            r.error = std::current_exception();
        }
        // Dispatched inside the running loop, never before it runs.
        g_idle_add(work_done, &r);
    });
    g_main_loop_run(r.loop);
    worker.join();
    if (r.show_id != 0)
        g_source_remove(r.show_id);
    g_source_remove(tick_id);
    running = outer;
    if (r.window != nullptr)
        gtk_widget_destroy(r.window);
    g_main_loop_unref(r.loop);
    if (r.error)
        std::rethrow_exception(r.error);
}

GtkWindow *owner_window()
{
    if (running != nullptr && running->window != nullptr)
        return GTK_WINDOW(running->window);
    return acting;
}

Asking::Asking() : job_(running)
{
    if (auto *r = static_cast<Running *>(job_)) {
        ++r->asking;
        update(*r);
    }
}

Asking::~Asking()
{
    if (auto *r = static_cast<Running *>(job_)) {
        --r->asking;
        update(*r);
    }
}

ActingFrom::ActingFrom(GtkWidget *window) : outer_(acting), window_(window)
{
    acting = GTK_WINDOW(window);
    gtk_widget_set_sensitive(window, FALSE);
}

ActingFrom::~ActingFrom()
{
    gtk_widget_set_sensitive(window_, TRUE);
    acting = outer_;
}

void own_question(GtkWidget *dialog)
{
    if (GtkWindow *owner = owner_window()) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
}

} // namespace zorvik::gtk
