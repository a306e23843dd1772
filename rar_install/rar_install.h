// The offer to install the rar tool: package-index test, agreement window, error dialog.
#pragma once

#include <gtk/gtk.h>
#include <libnemo-extension/nemo-menu-item.h>

G_BEGIN_DECLS

// 0: ended with status 0; -1: no status; -2: non-zero exit status; -3: ended by a signal.
int check_cmd_rtcode(const char *command);
void getlicencestr(char *buffer);
void rar_licence_dialog(void);
void install_rar_shell(GtkWidget *button, gpointer window);
void testclose(GtkWidget *button, gpointer window);

// "activate" handler of the install offer; user data: the file manager's window (a widget inside it,
// any other widget or null are taken too: only a live top-level window becomes the dialog's parent).
// Returns at once; the outcome of the package-index search shows when it ends.
void install_rar_callback(NemoMenuItem *item, gpointer window);

G_END_DECLS
