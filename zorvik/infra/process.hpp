// What belongs to the run as a whole rather than to one job: the umask that files are made with,
// the stop that a signal asks for, and where the libraries spool. One Process is made, in main(),
// before any thread starts; everything else only reads what it set up.
#pragma once

#include <atomic>
#include <csignal>
#include <iterator>
#include <sys/types.h>

#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

// Set by the handler of the stop signals (an atomic flag and a pipe are all that a handler may
// touch); every job reads it as a cancel.
extern std::atomic<bool> stop_requested;

// The process's umask, read once at start: umask() can only be read by changing it, which is not
// safe once a worker thread creates files. 022 where no Process was made (the tests).
extern mode_t saved_umask;

class Process {
public:
    // Reads the umask and installs the one handler of SIGINT, SIGTERM and SIGHUP: a stop (the
    // session ending, Ctrl+C) is a cancel, for the terminal and the windows alike.
    Process();
    // The handlers from before come back.
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Readable from the moment a stop signal came, for a main loop that waits for the user: the
    // flag alone wakes nobody.
    int stop_fd() const { return fd_of(stop_read_); }

private:
    static constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
    unique_fd stop_read_;
    unique_fd stop_write_;
    struct sigaction before_[std::size(stop_signals)] = {};
};

} // namespace zorvik
