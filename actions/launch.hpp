// Starting the archive manager for a menu item: the command of the item's action, the trace line the
// action writes, and the start itself, whose failure the user is told about.
#pragma once

#include <gtk/gtk.h>

#include "actions/commands.hpp"

namespace zv {

// The line an action writes whatever DEBUG holds: the only record of what was started.
enum class ActionTrace {
    none,
    list_length, // "......glist..size..file......N", before the command is built
    exec,        // "EXEC: " and the command, before it starts
    after_start, // ".........add_zip..callback...." and the command, once it has been started
};

struct Launch {
    command_builder build;
    ActionTrace trace;
};

// Builds the command from files and the extraction name x, writes its trace and starts zorvik
// without waiting. A start that fails is traced, and told in a message over window when that is
// a widget in a live window; nothing waits for the message to be read.
void start_archive_manager(const Launch &launch, GList *files, const char *x, GtkWidget *window);

// The message for a start that failed with error (a GSpawnError), shown over parent.
GtkWidget *start_failure_dialog_new(GtkWindow *parent, const GError *error);

} // namespace zv
