// The extraction folder name of an archive, and the quoted parent of a quoted path.
#pragma once

namespace zv {

// Everything of name before the last occurrence of extension, as a new g_malloc'ed text; the shared
// empty text (no_extension) when name is null or holds no extension; null when extension is null.
char *strip_extension(const char *name, const char *extension, bool trace);

// Writes source (a shell-quoted path or URI) cut at its last "/" and closed again with a single
// quote into destination, which has room for source and its terminator: the quoted parent.
void quoted_parent(const char *source, char *destination);

} // namespace zv
