// The short display form of a name, as it appears inside menu labels.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// New malloc'ed text with every occurrence of pattern replaced; null when allocation fails.
char *replace(const char *source, const char *pattern, const char *replacement);
// Byte length of the display prefix of text: whole characters only, and once the text is long
// enough the shortest such prefix of 10 bytes or more (10 to 13).
int cut_source_string(const char *text);
// New malloc'ed display form of name: cut when longer than 20 bytes, underscores doubled.
char *get_file_name_cut(const char *name);

G_END_DECLS
