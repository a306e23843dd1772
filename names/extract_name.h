// The extraction folder name of an archive, and the quoted parent of a quoted path.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Extraction name of the file visited last by the menu builder: null, the shared empty text, or
// a g_malloc'ed text that this variable owns.
extern char *name_after_cute;

// The one empty text returned whenever no extension is found; recognised by its address, never freed.
extern const char name_empty_text[];

char *get_file_name_no_dail(const char *name);
void GetPath(const char *source, char *destination);

// Stores value in name_after_cute, releasing the previous value only when it was allocated.
void store_name_after_cute(char *value);

G_END_DECLS
