#include "common/trace.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

namespace {

// A pipe nobody drains, a terminal on hold or a stalled socket would stop Nemo in a write to its
// standard output. Marking standard output non-blocking is no way out: the flag belongs to the
// open file description, which Nemo shares with every program it starts. So a pipe, a FIFO or a
// terminal is written through a description of the module's own, opened anew on the same object
// and non-blocking for the module alone; a socket takes a send that does not wait; a regular file
// never waits for a reader and is written as it is.
class Output {
public:
    // Writes what can be written now; gives how many bytes of text that was.
    std::size_t write(const char *text, std::size_t length)
    {
        struct stat target;
        if (fstat(STDOUT_FILENO, &target) != 0)
            return 0;
        if (S_ISREG(target.st_mode) || S_ISBLK(target.st_mode))
            return write_all(STDOUT_FILENO, text, length);
        if (S_ISSOCK(target.st_mode))
            return send_all(text, length);
        const int own = own_description(target);
        if (own >= 0)
            return write_all(own, text, length);
        return write_while_ready(text, length);
    }

private:
    int own_description(const struct stat &target)
    {
        if (fd_ >= 0 && target.st_dev == dev_ && target.st_ino == ino_)
            return fd_;
        if (fd_ >= 0)
            close(fd_);
        // No reader on a FIFO gives ENXIO: there is nothing to write to, and nothing is written.
        fd_ = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        dev_ = target.st_dev;
        ino_ = target.st_ino;
        return fd_;
    }

    // Calls once(text, length) on what is left until all is taken or it takes nothing more.
    template <class Once>
    static std::size_t repeat(const char *text, std::size_t length, Once once)
    {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t taken = once(text + done, length - done);
            if (taken < 0 && errno == EINTR)
                continue;
            if (taken <= 0)
                break;
            done += std::size_t(taken);
        }
        return done;
    }

    static std::size_t write_all(int fd, const char *text, std::size_t length)
    {
        return repeat(text, length,
                      [fd](const char *rest, std::size_t left) { return ::write(fd, rest, left); });
    }

    static std::size_t send_all(const char *text, std::size_t length)
    {
        return repeat(text, length, [](const char *rest, std::size_t left) {
            return send(STDOUT_FILENO, rest, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        });
    }

    // Without /proc: a pipe that polls writable takes PIPE_BUF bytes without waiting, as long as
    // nobody else fills it in between.
    static std::size_t write_while_ready(const char *text, std::size_t length)
    {
        std::size_t done = 0;
        while (done < length) {
            struct pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
                break;
            const std::size_t chunk = length - done < PIPE_BUF ? length - done : PIPE_BUF;
            const std::size_t written = write_all(STDOUT_FILENO, text + done, chunk);
            done += written;
            if (written < chunk)
                break;
        }
        return done;
    }

    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// A pipe whose reader has gone answers a write with SIGPIPE, which ends the process unless it is
// handled. For the length of one write it is held back, and the one that write caused is taken
// away; one that was pending before stays for the host.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~PipeSignalHeld()
    {
        if (!was_pending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const struct timespec now = {0, 0};
                sigtimedwait(&pipe_, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

private:
    sigset_t pipe_;
    sigset_t before_;
    bool was_pending_ = false;
};

Output output;
// A line cut short ends without its line feed; the next one then starts on a line of its own.
bool line_cut = false;

} // namespace

void zv::trace(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char *formatted = g_strdup_vprintf(format, arguments);
    va_end(arguments);
    std::string text;
    if (line_cut)
        text.push_back('\n');
    text.append(formatted);
    g_free(formatted);

    const PipeSignalHeld held;
    const std::size_t written = output.write(text.data(), text.size());
    if (written > 0)
        line_cut = written < text.size();
}
