// The module's trace lines: one stream, standard output, and every line flushed as it is written, so
// that a reader at the other end of a pipe or a log file sees it at once, even when the host never
// exits normally and whatever buffering the host's standard output has.
#pragma once

#include <glib.h>

namespace zv {

// Writes the formatted text (its own "\n" included) and flushes the stream.
void trace(const char *format, ...) G_GNUC_PRINTF(1, 2);

} // namespace zv
