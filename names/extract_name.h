// The extraction folder name of an archive, and the quoted parent of a quoted path.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// The name stripped of file_type, tracing when DEBUG is set.
char *get_file_name_no_dail(const char *name);
void GetPath(const char *source, char *destination);

G_END_DECLS

namespace zv {

// Everything of name before the last occurrence of extension, as a new g_malloc'ed text; the shared
// empty text (name_empty_text) when name is null or holds no extension; null when extension is null.
char *strip_extension(const char *name, const char *extension, bool trace);

} // namespace zv
