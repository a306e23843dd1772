#include "names/display_name.h"

// Placeholder implementations; the real ones land with the name helpers.
extern "C" {
char *replace(const char *, const char *, const char *) { return nullptr; }
int cut_source_string(const char *) { return 0; }
char *get_file_name_cut(const char *) { return nullptr; }
}
