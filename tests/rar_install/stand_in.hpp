// A recording stand-in for the rar install script at its fixed path, seen by this test process and
// its children only: a private mount namespace puts a scratch folder over the script's folder, so the
// real /usr/share is neither read for the script nor written.
#pragma once

#include <string>

namespace zv::test {

struct ScriptStandIn {
    bool ready = false;
    std::string why_not;     // when not ready: what stood in the way, for the skip message
    std::string record_file; // where the stand-in writes its argv records
};

// Must run while the process has a single thread (before gtk_init): a thread-shared filesystem
// context cannot move into a new mount namespace.
void prepare_script_stand_in(const char *recorder);
const ScriptStandIn &script_stand_in();
// Puts the recording program at the script's path, or takes it away.
bool place_stand_in_script();
void remove_stand_in_script();

} // namespace zv::test
