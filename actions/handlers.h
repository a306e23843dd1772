// The "activate" handlers of the archive items: each starts the archive manager once.
#pragma once

#include <libnemo-extension/nemo-menu-item.h>

G_BEGIN_DECLS

void extract_open_callback(NemoMenuItem *item, gpointer user_data);
void extract_current_callback(NemoMenuItem *item, gpointer user_data);
void extract_name_callback(NemoMenuItem *item, gpointer user_data);
void add_normal_callback(NemoMenuItem *item, gpointer user_data);
void add_zip_callback(NemoMenuItem *item, gpointer user_data);
void add_rar_callback(NemoMenuItem *item, gpointer user_data);
void add_7z_callback(NemoMenuItem *item, gpointer user_data);

G_END_DECLS
