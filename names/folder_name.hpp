// A folder of its own for "Extract To" when stripping the matched extension leaves no name.
#pragma once

namespace zv {

// The folder name for an archive called name whose matched extension does not occur in it as it
// stands: the name without that extension matched ignoring ASCII case ("PHOTOS.ZIP" -> "PHOTOS"),
// else without its last suffix and a ".tar" before it ("logs.tgz", "logs.tar" -> "logs"), else the
// whole name. Never empty; a new g_malloc'ed text, or null for a null or empty name.
char *fallback_folder_name(const char *name, const char *extension);

} // namespace zv
