// One reading of a shell's wait status, for the synchronous test and for the child watched from the
// main loop alike, so that both give the same verdict on the same command.
#include <cstdlib>
#include <memory>

#include <glib.h>

#include "rar_install/offer.hpp"

namespace zv {

int run_shell_status(const char *command)
{
    return decode_shell_status(std::system(command));
}

int decode_shell_status(int status)
{
    if (status == -1)
        return -1;
    if ((status & 0x7f) != 0)
        return -3;
    if (((status >> 8) & 0xff) != 0)
        return -2;
    return 0;
}

namespace {

struct ShellRun {
    shell_done_fn done;
    gpointer data;
};

void on_child_exit(GPid pid, gint status, gpointer user)
{
    std::unique_ptr<ShellRun> run(static_cast<ShellRun *>(user));
    g_spawn_close_pid(pid);
    run->done(decode_shell_status(status), run->data);
}

gboolean on_not_started(gpointer user)
{
    std::unique_ptr<ShellRun> run(static_cast<ShellRun *>(user));
    run->done(-1, run->data);
    return G_SOURCE_REMOVE;
}

} // namespace

void run_shell_async(const char *command, shell_done_fn done, gpointer data)
{
    auto *run = new ShellRun{done, data};
    const char *argv[] = {"/bin/sh", "-c", command, nullptr};
    GPid pid = 0;
    // Not reaped by GLib: the child watch needs the status. Without a shell there is no status at
    // all, which system() reports as -1; the caller still hears of it from the main loop. What
    // the search prints is no business of the file manager's own output.
    const auto flags =
        GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, flags, nullptr, nullptr, &pid, nullptr)) {
        g_idle_add(on_not_started, run);
        return;
    }
    g_child_watch_add(pid, on_child_exit, run);
}

} // namespace zv
