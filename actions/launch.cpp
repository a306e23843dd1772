#include "config.h"

#include "actions/launch.hpp"

#include <vector>

#include <glib/gi18n-lib.h>

#include "common/own.hpp"
#include "common/trace.hpp"
#include "common/window.hpp"

namespace zv {
namespace {

// zorvik is looked up on the search path at every start, as a shell would, and GLib reaps it.
bool spawn(const Command &command, GError **error)
{
    const auto &args = command.argv();
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const auto &argument : args)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    return g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                         error);
}

void on_failure_response(GtkDialog *dialog, gint, gpointer)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

} // namespace

GtkWidget *start_failure_dialog_new(GtkWindow *parent, const GError *error)
{
    const char *what = _("The archive manager could not be started.");
    const char *todo = error->message;
    if (g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_TOO_BIG)) {
        what = _("Too many files are selected for the archive manager.");
        todo = _("Their names together are longer than the system lets one program be started with. "
                 "Select fewer files, or compress the folder that holds them.");
    } else if (g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT)) {
        what = _("The archive manager zorvik is not installed.");
        todo = _("Install the package zorvik or zorvik-standin, then try again.");
    }
    // The texts go in as arguments, never as formats: a translation or a message may hold a '%'.
    GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", what);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", todo);
    g_signal_connect(dialog, "response", G_CALLBACK(on_failure_response), nullptr);
    return dialog;
}

void start_archive_manager(const Launch &launch, GList *files, const char *x, GtkWidget *window)
{
    if (launch.trace == ActionTrace::list_length)
        trace("......glist..size..file......%d\n", int(g_list_length(files)));
    const std::optional<Command> command = launch.build(files, x);
    if (!command)
        return;
    if (launch.trace == ActionTrace::exec)
        trace("EXEC: %s\n", command->text().c_str());
    GError *failure = nullptr;
    const bool started = spawn(*command, &failure);
    const gerror error(failure);
    if (launch.trace == ActionTrace::after_start)
        trace(".........add_zip..callback....%s\n", command->text().c_str());
    if (started)
        return;
    // The start fails at once (a command line past the kernel's limit, no zorvik on the search
    // path), so the user hears of it now; the message waits for no answer, Nemo goes on.
    trace("...spawn...failed....%s\n", error->message);
    if (GtkWindow *parent = window_of(window))
        gtk_widget_show(start_failure_dialog_new(parent, error.get()));
}

} // namespace zv
