#include "names/extract_name.h"

// Placeholder implementations; the real ones land with the name helpers.
extern "C" {
char *name_after_cute = nullptr;
const char name_empty_text[] = "";
char *get_file_name_no_dail(const char *) { return nullptr; }
void GetPath(const char *, char *) {}
void store_name_after_cute(char *) {}
}
