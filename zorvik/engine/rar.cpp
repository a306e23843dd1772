/*
 * Adds files to a .rar archive by running the external rar tool as a child process and waiting for
 * it. The inputs are checked first, then an existing archive is copied into a temporary folder and
 * the tool works on that copy. While it runs, a polling loop passes the job's pause and cancel on
 * to it as signals. Each failure leaves by an exception before the commit, the last step but for
 * the progress.
 */
#include "zorvik/engine/rar.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "zorvik/config.h"
#include "zorvik/engine/create.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/infra/process.hpp"

namespace zorvik {

const char rar_tool_path[] = ZORVIK_RAR_TOOL;

void add_with_rar_tool(const std::vector<std::string> &inputs, const std::string &archive_path, Job &job,
                       int level)
{
    const std::string shown = base_name(archive_path);
    if (access(rar_tool_path, X_OK) != 0)
        throw Failure(say(_("\"%s\" cannot be created: .rar archives are made by the rar tool, and it is not "
                            "installed (/usr/bin/rar)."),
                          shown));

    struct stat existing = {};
    bool exists = false;
    const std::string target = resolve_target(archive_path, &existing, &exists);
    // lstat looks at a link itself, so a link whose target is gone still counts as present. One
    // missing input ends the call before anything is copied.
    for (const std::string &input : inputs) {
        struct stat st;
        if (lstat(input.c_str(), &st) != 0)
            throw Failure(cannot(Cannot::add, base_name(input), errno));
    }

    // The tool works on a copy in a folder of our own, so that the archive is replaced only once
    // the tool has succeeded; the copy keeps the extension, which the tool would otherwise add.
    TempBeside temp(target, true);
    const std::string work = temp.path() + "/" + base_name(target);
    if (exists) {
        copy_file(target, work, job);
        if (chmod(work.c_str(), existing.st_mode & 07777) != 0)
            throw Failure(cannot(Cannot::write, shown, errno));
    }

    // "--" ends the switches, so an input named "-x" is taken as a name. Level 3 gives "-m3".
    std::vector<std::string> args = {
        rar_tool_path, "a", "-r", "-ep1", "-ol", "-idq", "-y", "-m" + std::to_string(level), "--", work};
    args.insert(args.end(), inputs.begin(), inputs.end());
    std::vector<char *> argv;
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    job.set_item(shown);
    GPid pid = 0;
    GError *error = nullptr;
    // Without DO_NOT_REAP_CHILD, GLib would reap the child itself and waitpid below could not get
    // its status.
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr, nullptr,
                       &pid, &error)) {
        gerror owned(error);
        // TRANSLATORS: the reason, from the system
        throw Failure(say(_("The rar tool cannot be started: %s."), owned->message));
    }
    int status = 0;
    bool stopped = false;
    bool held = false; // the tool is stopped while the job is paused
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            break;
        if (job.stopping() && !stopped) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        // A cancel ends a pause: with `held` true, `hold` turns false and SIGCONT follows the
        // SIGTERM, which a stopped process would not act on until continued.
        const bool hold = job.paused() && !stopped;
        if (hold != held) {
            kill(pid, hold ? SIGSTOP : SIGCONT);
            held = hold;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_spawn_close_pid(pid);
    // Tested before the exit status, so that a tool ended by our SIGTERM counts as cancelled, not
    // failed.
    if (stopped)
        throw Cancelled{};
    // A tool killed by signal 9 is reported as 137, as a shell does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // TRANSLATORS: %1$s is the archive's name, %2$d the number that the rar tool ended with.
        throw Failure(say(_("The rar tool could not make \"%1$s\" (exit status %2$d)."), shown,
                          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    }
    struct stat made;
    if (stat(work.c_str(), &made) != 0)
        throw Failure(say(_("The rar tool made no archive \"%s\"."), shown));
    // Only a new archive gets the default mode, 0644 under a umask of 022.
    if (!exists && chmod(work.c_str(), 0666 & ~saved_umask) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));
    temp.commit(work);
    job.set_fraction(1.0);
}

} // namespace zorvik
