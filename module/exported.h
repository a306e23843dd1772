// Every name that libnemo-zorvik.so exports (module/exported_symbols.txt is the linker's list of
// them), in C. module/exported.cpp says who calls each and why it is named so.
#pragma once

#include <gtk/gtk.h>

#include "common/process_state.hpp"

G_BEGIN_DECLS

void nemo_module_initialize(GTypeModule *module);
void nemo_module_shutdown(void);
void nemo_module_list_types(const GType **types, int *num_types);
void nemo_zv_register_type(GTypeModule *module);
GType nemo_zv_get_type(void);

char *replace(const char *source, const char *pattern, const char *replacement);
int cut_source_string(const char *text);
char *get_file_name_cut(const char *name);
char *get_file_name_no_dail(const char *name);
void GetPath(const char *source, char *destination);

int check_cmd_rtcode(const char *command);
void getlicencestr(char *buffer);
void rar_licence_dialog(void);
void install_rar_shell(GtkWidget *button, gpointer window);
void testclose(GtkWidget *button, gpointer window);

G_END_DECLS
