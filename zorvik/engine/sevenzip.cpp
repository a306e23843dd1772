#include "zorvik/engine/sevenzip.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/own.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik::sevenzip {

namespace {

// Enough of its complaints for a message; a program that writes more is not read for words.
constexpr size_t kept_errors = 64 * 1024;

// Its output in large pieces: through the pipe's default 64 KiB, 7zz and the reader take turns every
// few pages, which halves the speed of an archive that decodes fast (measured: 157 MB of text and
// noise in 0.29 s through 64 KiB, 0.14 s through 1 MiB). 1 MiB is also the most an unprivileged
// process may ask for by default.
constexpr int output_pipe_size = 1 << 20;

// Its names and messages in UTF-8 whatever the user's locale, times in the user's zone (zip keeps
// local times), and nothing else of ours: no variable of the session can change what it does.
std::vector<std::string> environment()
{
    std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (const char *tz = g_getenv("TZ"))
        env.push_back(std::string("TZ=") + tz);
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (auto &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// In the child, before it becomes 7zz: it must not outlive us, however we end (killed, too),
// nor go on writing into a hidden folder that nobody will put in place.
void die_with_parent(gpointer)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

} // namespace

std::optional<std::string> find_program()
{
    // Debian 12 installs the program as 7zz; Debian 13 as 7z, the name that p7zip, a fork of an
    // older 7-Zip without these options and with other faults, had before: that one is not used.
    if (zv::gstr path{g_find_program_in_path("7zz")})
        return std::string(path.get());
    zv::gstr path(g_find_program_in_path("7z"));
    if (!path)
        return std::nullopt;
    char *argv[] = {path.get(), nullptr};
    char *out = nullptr;
    int status = 0;
    const bool ran = g_spawn_sync("/", argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                                  nullptr, &status, nullptr);
    zv::gstr banner(out);
    if (!ran || banner == nullptr || std::strstr(banner.get(), "7-Zip") == nullptr ||
        std::strstr(banner.get(), "p7zip") != nullptr)
        return std::nullopt;
    return std::string(path.get());
}

const std::vector<std::string> &progress_options()
{
    static const std::vector<std::string> options = {"-spd", "-bso0", "-bsp1", "-bse2", "-sccUTF-8"};
    return options;
}

int last_percentage(std::string_view text)
{
    int last = -1;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\b\r\n", at);
        if (end == std::string_view::npos)
            break; // not complete yet
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        int value = 0;
        size_t digits = 0;
        while (digits < line.size() && digits < 3 && g_ascii_isdigit(line[digits]))
            value = value * 10 + (line[digits++] - '0');
        if (digits > 0 && digits < line.size() && line[digits] == '%' && value <= 100)
            last = value;
    }
    return last;
}

const std::vector<std::string> &quiet_options()
{
    static const std::vector<std::string> options = {"-spd", "-bso0", "-bsp0", "-bse2", "-sccUTF-8"};
    return options;
}

Process::Process(const std::string &program, const std::vector<std::string> &args, const std::string &input)
    : input_(input)
{
    std::vector<std::string> argv_strings = {program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = environment();
    auto argv = pointers(argv_strings);
    auto envp = pointers(env_strings);
    GPid pid = 0;
    int in = -1, out = -1, err = -1;
    GError *error = nullptr;
    // The root folder as its working folder: it writes nothing there (nothing at all, in the runs
    // that send their data to standard output), and no folder of the user's is implied.
    if (!g_spawn_async_with_pipes("/", argv.data(), envp.data(),
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CLOEXEC_PIPES),
                                  die_with_parent, nullptr, &pid, &in, &out, &err, &error)) {
        gerror owned(error);
        throw Failure(say(_("7-Zip (7zz) cannot be started: %s."), owned->message));
    }
    pid_ = pid;
    in_ = adopt_fd(in);
    out_ = adopt_fd(out);
    err_ = adopt_fd(err);
    for (int fd : {in, out, err})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Refused where the user's pipes already hold their share of memory: the default pipe then.
    fcntl(out, F_SETPIPE_SZ, output_pipe_size);
    if (input_.empty())
        in_.reset();
}

Process::~Process()
{
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
    }
    if (pid_ > 0)
        g_spawn_close_pid(pid_);
    // The password is not left in memory that is given back.
    std::fill(input_.begin(), input_.end(), '\0');
}

void Process::pump(int timeout_ms)
{
    pollfd fds[3];
    nfds_t n = 0;
    if (out_ && !out_ended_)
        fds[n++] = {fd_of(out_), POLLIN, 0};
    const nfds_t err_at = n;
    if (err_)
        fds[n++] = {fd_of(err_), POLLIN, 0};
    const nfds_t in_at = n;
    if (in_)
        fds[n++] = {fd_of(in_), POLLOUT, 0};
    if (n == 0)
        return;
    if (poll(fds, n, timeout_ms) < 0)
        return; // EINTR: the caller comes back
    if (err_ && fds[err_at].revents != 0) {
        char buf[4096];
        const ssize_t got = ::read(fd_of(err_), buf, sizeof buf);
        if (got > 0 && errors_.size() < kept_errors)
            errors_.append(buf, size_t(got));
        else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            err_.reset();
    }
    if (in_ && fds[in_at].revents != 0) {
        // A program that ended without reading its input must not end this one: SIGPIPE is held
        // back for the write, and taken away again when it came.
        sigset_t pipe_signal, before;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
        const ssize_t put = ::write(fd_of(in_), input_.data() + input_sent_, input_.size() - input_sent_);
        const int err = errno;
        if (put < 0 && err == EPIPE) {
            const timespec now{};
            while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        errno = err;
        if (put > 0)
            input_sent_ += size_t(put);
        // Sent, or no longer read: the end of its input either way.
        if (input_sent_ == input_.size() || (put < 0 && errno != EAGAIN && errno != EINTR))
            in_.reset();
    }
}

void Process::follow(const Job &job)
{
    if (job.paused() && !job.stopping()) {
        kill(pid_, SIGSTOP);
        job.wait_while_paused();
        kill(pid_, SIGCONT);
    }
    job.check_cancel();
}

size_t Process::read(void *buf, size_t size, const Job &job)
{
    while (out_ && !out_ended_) {
        follow(job);
        const ssize_t got = ::read(fd_of(out_), buf, size);
        if (got > 0)
            return size_t(got);
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            out_ended_ = true;
            break;
        }
        pump(100);
    }
    return 0;
}

ssize_t Process::move_to(int fd, int64_t *offset, size_t size, const Job &job)
{
    while (out_ && !out_ended_) {
        follow(job);
        loff_t at = *offset;
        // Non-blocking on the pipe's side only: an empty pipe comes back here, to be polled with the
        // job's cancel; the file's side writes as pwrite() would.
        const ssize_t moved =
            ::splice(fd_of(out_), nullptr, fd, &at, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved > 0) {
            *offset = at;
            return moved;
        }
        if (moved == 0) {
            out_ended_ = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return -1;
        pump(100);
    }
    return 0;
}

std::string Process::read_all(const Job &job)
{
    std::string all;
    char buf[64 * 1024];
    while (size_t got = read(buf, sizeof buf, job))
        all.append(buf, got);
    return all;
}

int Process::wait(const Job &job)
{
    char buf[64 * 1024];
    while (read(buf, sizeof buf, job) > 0) {}
    in_.reset();
    while (err_) {
        follow(job);
        pump(100);
    }
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1;
    return status_;
}

} // namespace zorvik::sevenzip
