// The offer to install the rar tool: the package-index test, the agreement window and its text,
// the error dialog.
#pragma once

#include <cstddef>

#include <gtk/gtk.h>

#include "config.h"

namespace zv {

// Decides whether rar can come from the system's package sources: grep's status is the pipeline's.
inline constexpr char rar_index_command[] = "apt-cache search all|grep '\\brar\\b'";
inline constexpr char rar_install_script[] = ZV_RAR_INSTALL_SCRIPT;
inline constexpr std::size_t licence_buffer_size = 4096;

// What picking the offer does. window: whatever the menu was built for (Nemo's window; a widget
// inside it, any other widget or null are taken too: only a live top-level window counts). Returns
// at once; the outcome of the package-index search shows when it ends, over the window, unless the
// window has gone meanwhile. While an offer for the window is under way (searching, or its
// agreement window open), another one only brings that agreement window to the front.
void offer_rar_install(GtkWidget *window);

// Runs command through /bin/sh with system() and reads its wait status: 0 (exit status 0),
// -1 (no status), -2 (non-zero exit status), -3 (ended by a signal). Blocks until it ends.
int run_shell_status(const char *command);

// A wait status as system() or a child watch reports it, read as run_shell_status reads it.
int decode_shell_status(int status);

using shell_done_fn = void (*)(int result, gpointer data);

// Runs command through /bin/sh in a child process and returns at once; what the command writes is
// discarded. done is called once, from the default main context, with the result that
// run_shell_status would give for the same command.
void run_shell_async(const char *command, shell_done_fn done, gpointer data);

// Copies the agreement text with its terminating zero into buffer (licence_buffer_size bytes).
void copy_licence_text(char *buffer);

// The agreement window, built and shown; GTK owns it as a toplevel.
GtkWidget *licence_window_new();

// The "clicked" handlers of the agreement window's buttons; user data: that window.
void run_install_script(GtkWidget *button, gpointer window);
void close_licence_window(GtkWidget *button, gpointer window);

// The "Not find in source" error dialog, not yet run; parent may be null.
GtkWidget *rar_error_dialog_new(GtkWindow *parent);

} // namespace zv
