// A mount namespace of the test's own, for tests that must put something at a fixed system path
// (/usr/bin/rar, the rar install script) without touching the machine's.
#pragma once

#include <string>

namespace zv::test {

// Moves this process into a new mount namespace and makes every mount in it private, so that what
// it mounts next is seen by it and its children alone and never propagates back. Must run while
// the process has a single thread: a thread-shared filesystem context cannot move. Returns an empty
// text on success, otherwise what stood in the way.
std::string enter_private_mount_namespace();

} // namespace zv::test
