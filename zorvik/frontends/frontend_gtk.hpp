// What the window front end's files share: running a dialog so that a stop signal ends it, the
// message dialog, and the hop from the worker thread to the main loop.
#pragma once

#include <condition_variable>
#include <functional>
#include <gtk/gtk.h>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/frontends/frontend.hpp"

namespace zorvik::gtk {

// gtk_dialog_run, answered with Cancel once a stop signal has come.
int run_dialog(GtkWidget *dialog);

void message(GtkMessageType type, const std::string &heading, const std::string &detail);

// Keeps a window within the screen's work area (an 800-pixel-high screen included): windows that
// remember a larger size of their own, such as the file chooser, are shrunk when they show.
void fit_to_screen(GtkWindow *window, int width, int height);

// Runs `call` on the main thread and waits for it: directly when this is the main thread (or no
// loop runs), from the main loop when a worker asks. The worker stays blocked meanwhile, so that
// the job waits for the user's answer.
void on_main_thread(const std::function<void()> &call);

// Runs `work` on a thread of its own while the main loop runs; the progress window appears when it
// takes longer than half a second. Exceptions from `work` come out of here.
void run_with_progress(Job &job, const std::string &title, const std::function<void()> &work);

// The window that questions and messages belong to now: the progress window of the running job
// once it shows, else the window whose action runs, else none.
GtkWindow *owner_window();

// Makes `dialog` a question of owner_window(): on top of it, and the one window that takes input.
void own_question(GtkWidget *dialog);

// While one lives (on the main thread), a question of the running job is open: its progress window
// says that it waits for the answer, its speed does not count the wait, and a progress window that
// has not shown yet waits for the answer too.
class Asking {
public:
    Asking();
    ~Asking();
    Asking(const Asking &) = delete;
    Asking &operator=(const Asking &) = delete;

private:
    void *job_;
};

// While one lives, the work, questions and messages come from this archive window, which takes no
// other input meanwhile.
class ActingFrom {
public:
    explicit ActingFrom(GtkWidget *window);
    ~ActingFrom();
    ActingFrom(const ActingFrom &) = delete;
    ActingFrom &operator=(const ActingFrom &) = delete;

private:
    GtkWindow *outer_;
    GtkWidget *window_;
};

// The archive windows, one per archive, until the last one closes.
int show_archive_windows(const std::vector<OpenedArchive> &archives, const ArchiveActions &actions);

// The desktop notification for a finished job, with an action that shows `folder` in the file manager.
void notify_finished(const std::string &made, const std::string &folder);

} // namespace zorvik::gtk
