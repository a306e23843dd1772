// The module's trace lines: one stream, standard output. Each line is written at once, whatever
// buffering the host's standard output has, so that a reader at the other end of a pipe or a log
// file sees it even when the host never exits normally. Tracing never makes the host wait: what
// the other end cannot take at once is dropped.
#pragma once

#include <glib.h>

namespace zv {

// Writes the formatted text (its own "\n" included) to standard output, as much of it as can be
// written without waiting.
void trace(const char *format, ...) G_GNUC_PRINTF(1, 2);

} // namespace zv
