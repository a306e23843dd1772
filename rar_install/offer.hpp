// Inside the rar installation offer: the pieces that the exported functions are made of, reachable by
// the tests through the core library.
#pragma once

#include <cstddef>

#include <gtk/gtk.h>

#include "config.h"

namespace zv {

// Decides whether rar can come from the system's package sources: grep's status is the pipeline's.
inline constexpr char rar_index_command[] = "apt-cache search all|grep '\\brar\\b'";
inline constexpr char rar_install_script[] = ZV_RAR_INSTALL_SCRIPT;
inline constexpr std::size_t licence_buffer_size = 4096;

// A wait status as system() or a child watch reports it: 0 (exit status 0), -1 (no status),
// -2 (non-zero exit status), -3 (ended by a signal).
int decode_shell_status(int status);

using shell_done_fn = void (*)(int result, gpointer data);

// Runs command through /bin/sh in a child process and returns at once. done is called once, from the
// default main context, with the result that check_cmd_rtcode would give for the same command.
void run_shell_async(const char *command, shell_done_fn done, gpointer data);

// The agreement window, built and shown; GTK owns it as a toplevel.
GtkWidget *licence_window_new();

// The "Not find in source" error dialog, not yet run; parent may be null.
GtkWidget *rar_error_dialog_new(GtkWindow *parent);

} // namespace zv
