// One request carried out, start to end: the exit status says how it went.
#pragma once

#include "zorvik/cli/command_line.hpp"
#include "zorvik/frontends/frontend.hpp"

namespace zorvik {

enum ExitStatus : int {
    exit_ok = 0,
    exit_failed = 1,  // failed or cancelled: nothing of it is left
    exit_usage = 2,   // not one of the command lines
    exit_partial = 3, // done, but entries or files were left out (each one reported)
};

int carry_out(const Request &request, Frontend &ui);

// The title of the window shown while an archive is read for its listing.
std::string reading_title(const std::string &archive_path);

} // namespace zorvik
