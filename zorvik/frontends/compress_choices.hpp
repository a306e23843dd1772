// The compress dialog's last choices, kept for each user between runs in the user's configuration
// ($XDG_CONFIG_HOME/zorvik-standin/compress.ini), so that the dialog opens with them.
#pragma once

#include <optional>
#include <string>

#include "zorvik/engine/formats.hpp"

namespace zorvik {

struct CompressChoices {
    std::optional<std::string> extension; // one of add_dialog_formats()
    std::optional<Level> level;
    std::optional<std::string> folder;
};

// Where they are kept.
std::string compress_choices_path();

// What was kept; nothing of a missing file. A file that cannot be read, or a value in it that
// makes no sense, is left aside with a line on standard error that says so: the dialog then
// proposes what it proposes without one.
CompressChoices load_compress_choices();

// Keeps `choices`, replacing the file whole; a failure is said on standard error and changes
// nothing else.
void save_compress_choices(const CompressChoices &choices);

} // namespace zorvik
