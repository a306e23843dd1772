// The variables the module exports to every caller in the process, and the only code that writes
// them. They are plain C objects of the types callers expect; the module touches them on the main
// thread alone, so they need no lock. Inside the module they are reached through the functions
// below; module/exported.cpp says why each exported name exists.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Trace switch shared by the whole module; 0 at load, never set by the module itself.
extern int DEBUG;

// Extension of the row matched most recently in the process; null until the first match.
extern const char *file_type;

// Extraction name of the file visited last by the menu builder: null, the shared empty text
// (zv::no_extension), or a g_malloc'ed text that this variable owns.
extern char *name_after_cute;

G_END_DECLS

namespace zv {

// The one empty text returned whenever no extension is found; recognised by its address, never freed.
extern const char no_extension[];

// Whether the optional trace lines are written.
bool tracing();

// Records a match as file_type keeps it: a null extension (no match) leaves it as it was, since
// nothing resets it. Returns what file_type holds afterwards, the extension the stripping reads.
const char *note_file_type(const char *extension);

// Stores value in name_after_cute, releasing the previous value only when it was allocated.
void store_extraction_name(char *value);

} // namespace zv
