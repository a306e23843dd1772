/*
 * Runs a shell command, blocking the caller until it ends.
 */
#include <cstdlib>

#include "rar_install/offer.hpp"
#include "rar_install/rar_install.h"

extern "C" int check_cmd_rtcode(const char *command)
{
    // On Linux, exit code 1 arrives here as 256.
    return zv::decode_shell_status(std::system(command));
}
