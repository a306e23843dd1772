#include "rar_install/rar_install.h"

// Placeholder; the real offer lands with the rar installation.
extern "C" {
int check_cmd_rtcode(const char *) { return -1; }
void getlicencestr(char *) {}
void rar_licence_dialog(void) {}
void install_rar_shell(GtkWidget *, gpointer) {}
void testclose(GtkWidget *, gpointer) {}
void install_rar_callback(NemoMenuItem *, gpointer) {}
}
