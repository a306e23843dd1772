/*
 * Runs the 7zz program as a child process and follows it until it ends. run_7zz builds the
 * arguments, starts the child and polls its two output pipes, which drain empties without
 * blocking. Standard output yields progress through last_percentage, and the end of standard error
 * is kept for the caller. Between polls the job's pause and stop requests are passed on as
 * signals. The child is waited for before a result is returned or Cancelled is thrown.
 */
#include "zorvik/seven_zip_tool.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zorvik/i18n.hpp"
#include "zorvik/messages.hpp"
#include "zorvik/own_fd.hpp"

namespace zorvik {

namespace {

constexpr size_t kept_errors = 64 << 10;

// In the child, before it becomes 7zz: it must not outlive us, whatever ends us.
void die_with_parent(gpointer)
{
    // The setting survives the exec. It fires when the parent thread ends, so the thread that
    // calls run_7zz must be the one that waits for the child.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Reads what is there without blocking; false at its end.
bool drain(int fd, std::string &into)
{
    char buf[16384];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An empty pipe that is still open gives true; its end, or any other read error, gives
        // false and the caller closes it.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

std::optional<std::string> find_7zz()
{
    zv::gstr found(g_find_program_in_path("7zz"));
    // A relative path would mean something else once the child starts in another folder.
    if (!found || !g_path_is_absolute(found.get()))
        return std::nullopt;
    return std::string(found.get());
}

std::vector<std::string> seven_zip_argv(const SevenZipRun &run)
{
    std::vector<std::string> argv = {run.program, run.command};
    argv.insert(argv.end(), run.switches.begin(), run.switches.end());
    // Ends the switches, so that a name beginning with "-" is taken as a name.
    argv.emplace_back("--");
    argv.insert(argv.end(), run.names.begin(), run.names.end());
    return argv;
}

// Gives the last percentage in a completed line, or -1 if there is none. For " 12%\b\b\b\b 15%"
// the answer is 12, because nothing has ended the 15 yet.
int last_percentage(std::string_view text)
{
    int last = -1;
    // Each progress line is written over the one before with backspaces; it begins with the
    // percentage, and what follows (a name) may hold any character, "%" included.
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\b\r\n", at);
        if (end == std::string_view::npos)
            break; // not complete yet
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        size_t digits = 0;
        // Three digits at most, so stoi cannot overflow; "1000%" is rejected because its fourth
        // character is not a percent sign.
        while (digits < line.size() && digits < 3 && g_ascii_isdigit(line[digits]))
            ++digits;
        if (digits > 0 && digits < line.size() && line[digits] == '%') {
            const int value = std::stoi(std::string(line.substr(0, digits)));
            if (value <= 100)
                last = value;
        }
    }
    return last;
}

// A failing 7zz does not throw: its exit status is in the result, and the caller has to look at
// it.
SevenZipResult run_7zz(const SevenZipRun &run, Job &job)
{
    std::vector<std::string> args = seven_zip_argv(run);
    std::vector<char *> argv;
    // The pointers lead into args, which must not change before the child is started.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    GPid pid = 0;
    int out_fd = -1;
    int err_fd = -1;
    GError *error = nullptr;
    if (!g_spawn_async_with_pipes(run.folder.empty() ? nullptr : run.folder.c_str(), argv.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL),
                                  die_with_parent, nullptr, &pid, nullptr, &out_fd, &err_fd, &error)) {
        gerror owned(error);
        throw Failure(say(_("7-Zip (7zz) cannot be started: %s."), owned->message));
    }
    unique_fd out = adopt_fd(out_fd);
    unique_fd err = adopt_fd(err_fd);
    // drain reads until nothing is left. On a blocking pipe it would hang there, while the child
    // might be stuck filling the other one.
    for (int fd : {out_fd, err_fd})
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    SevenZipResult result;
    std::string progress;
    bool killed = false;
    bool stopped = false;
    // Until both pipes are at their end; a tenth of a second at most between looks at the job.
    while (out || err) {
        if (!killed && job.stopping()) {
            // SIGKILL also ends a child that is stopped, so no SIGCONT has to go first.
            kill(pid, SIGKILL);
            killed = true;
        } else if (!killed && job.paused() != stopped) {
            // Holds what was last signalled, so a signal is sent on a change and not on every
            // round.
            stopped = !stopped;
            kill(pid, stopped ? SIGSTOP : SIGCONT);
        }
        pollfd fds[2];
        nfds_t count = 0;
        for (const unique_fd *p : {&out, &err})
            if (*p)
                fds[count++] = {fd_of(*p), POLLIN, 0};
        if (poll(fds, count, 100) < 0 && errno != EINTR)
            break;
        if (out && !drain(fd_of(out), progress))
            out.reset();
        if (!progress.empty()) {
            const int percent = last_percentage(progress);
            if (percent >= 0 && run.on_progress)
                run.on_progress(percent / 100.0);
            // Only an unfinished line is kept: a long name without its end.
            const size_t cut = progress.find_last_of("\b\r\n");
            if (cut != std::string::npos)
                progress.erase(0, cut + 1);
            else if (progress.size() > 4096)
                progress.clear();
        }
        if (err && !drain(fd_of(err), result.errors))
            err.reset();
        // Trimmed to the last 64 KiB only beyond 128 KiB, so that a talkative child does not cause
        // a move of the text on every read.
        if (result.errors.size() > 2 * kept_errors)
            result.errors.erase(0, result.errors.size() - kept_errors);
    }
    // The pipes may close while the child is stopped; without this, waitpid would wait for a
    // process that cannot go on.
    if (stopped && !killed)
        kill(pid, SIGCONT);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    g_spawn_close_pid(pid);
    if (killed)
        throw Cancelled{};
    // Catches a stop that came after the loop's last look at the job.
    job.check_cancel();
    if (result.errors.size() > kept_errors)
        result.errors.erase(0, result.errors.size() - kept_errors);
    // An exit code is given as it is; a death by signal becomes 128 plus its number, as in a
    // shell: SIGKILL, 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace zorvik
