#include "zorvik/infra/process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvik/infra/hidden.hpp"

namespace zorvik {

std::atomic<bool> stop_requested{false};
mode_t saved_umask = 022;

namespace {

// The handler has no argument to find the process by; main() makes one Process only.
std::atomic<int> stop_pipe{-1};

void on_stop_signal(int)
{
    const int saved_errno = errno;
    stop_requested.store(true);
    const char byte = 1;
    // A full pipe is readable already; nothing else can fail that matters to a handler.
    if (write(stop_pipe.load(), &byte, 1) < 0) {}
    errno = saved_errno;
}

} // namespace

Process::Process()
{
    keep_tmpdir_in_place();

    const mode_t mask = umask(0);
    umask(mask);
    saved_umask = mask;

    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        stop_read_ = adopt_fd(ends[0]);
        stop_write_ = adopt_fd(ends[1]);
    }
    stop_pipe.store(fd_of(stop_write_));

    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        sigaction(stop_signals[i], &sa, &before_[i]);
}

Process::~Process()
{
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        sigaction(stop_signals[i], &before_[i], nullptr);
    stop_pipe.store(-1);
}

} // namespace zorvik
