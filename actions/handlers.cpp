#include "actions/handlers.h"

// Placeholder handlers; the real ones land with the command lines.
extern "C" {
void extract_open_callback(NemoMenuItem *, gpointer) {}
void extract_current_callback(NemoMenuItem *, gpointer) {}
void extract_name_callback(NemoMenuItem *, gpointer) {}
void add_normal_callback(NemoMenuItem *, gpointer) {}
void add_zip_callback(NemoMenuItem *, gpointer) {}
void add_rar_callback(NemoMenuItem *, gpointer) {}
void add_7z_callback(NemoMenuItem *, gpointer) {}
}
