#include "tests/support/private_mount.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

std::string zv::test::enter_private_mount_namespace()
{
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWNS) (needs root): ") + std::strerror(errno);
    // Private first: a mount that propagated back would cover the host's own folder.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    return {};
}
