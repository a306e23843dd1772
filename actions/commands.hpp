// The command texts of the seven archive actions: the selection (and, for the extract actions, the
// extraction folder name) in, one shell-quoted command line for the archive manager out. Nothing
// here starts a process or prints, so every byte of every text can be checked on its own.
#pragma once

#include <glib.h>

#include "common/own.hpp"

namespace zv {

// Each takes the selection as the menu item holds it (a GList of NemoFileInfo, first file first) and
// the extraction name x, and returns a new text beginning with "zorvik", or null for an empty
// selection. The first file alone decides every folder and archive name. Only the two extract-to
// actions have a folder to name: the others take x so that all seven share one signature, and
// ignore it.
using command_builder = gstring (*)(GList *files, const char *x);

// "zorvik 'U1'   'U2'     --add-to   'D/N.7z'" (one file: 'U1.7z').
gstring add_7z_command(GList *files, const char *x);
// "zorvik 'U1'  'U2'   --add-to  'D/N.rar'" (one file: 'U1.rar').
gstring add_rar_command(GList *files, const char *x);
// "zorvik 'U1'  'U2'    --add-to  'D/N.zip' " (one file: 'U1.zip').
gstring add_zip_command(GList *files, const char *x);
// "zorvik --default-dir='D' --add 'U1' 'U2'".
gstring add_normal_command(GList *files, const char *x);
// "zorvik  'U1'": the first archive only.
gstring extract_open_command(GList *files, const char *x);
// "zorvik  'U1'   --extract-to=  'U2'   --extract-to='P/X'"; a null x leaves 'P/'.
gstring extract_name_command(GList *files, const char *x);
// "zorvik 'U1'  --extract-to= 'U2'  --extract-to='P'": x is cut away again, whatever it holds.
gstring extract_current_command(GList *files, const char *x);

} // namespace zv
