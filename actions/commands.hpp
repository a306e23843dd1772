// The command lines of the seven archive actions: the selection (and, for the extract actions, the
// extraction folder name) in, the archive manager's arguments out. Nothing here starts a process or
// prints, so every argument can be checked on its own.
#pragma once

#include <optional>

#include <glib.h>

#include "actions/command.hpp"

namespace zv {

// Each takes the selection as the menu item holds it (a GList of NemoFileInfo, first file first) and
// the extraction name x, and returns the command starting with "zorvik", or nothing for an empty
// selection. The first file alone decides every folder and archive name. Only "Extract To" has a
// folder to name: the others take x so that all seven share one signature, and ignore it.
using command_builder = std::optional<Command> (*)(GList *files, const char *x);

// The texts below are how each command's trace renders it.
// "zorvik 'U1'    'U2'     --add-to   'D/N.7z'" (one file: 'U1.7z').
std::optional<Command> add_7z_command(GList *files, const char *x);
// "zorvik 'U1'   'U2'   --add-to  'D/N.rar'" (one file: 'U1.rar').
std::optional<Command> add_rar_command(GList *files, const char *x);
// "zorvik 'U1'   'U2'    --add-to  'D/N.zip' " (one file: 'U1.zip').
std::optional<Command> add_zip_command(GList *files, const char *x);
// "zorvik --default-dir='D' --add 'U1' 'U2'".
std::optional<Command> add_normal_command(GList *files, const char *x);
// "zorvik  'U1'": the first archive only.
std::optional<Command> extract_open_command(GList *files, const char *x);
// "zorvik  'U1'   --extract-to=  'U2'   --extract-to='P/X'"; a null x leaves 'P/'.
std::optional<Command> extract_name_command(GList *files, const char *x);
// "zorvik 'U1'  --extract-to= 'U2'  --extract-to='P'".
std::optional<Command> extract_current_command(GList *files, const char *x);

} // namespace zv
