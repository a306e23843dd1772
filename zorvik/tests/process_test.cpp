#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include "zorvik/infra/job.hpp"
#include "zorvik/infra/process.hpp"

namespace zorvik {
namespace {

// The one handler of the stop signals: every job takes a stop for a cancel, a loop that waits for
// the user is woken, and the handlers from before come back with the process object.
TEST(Process, AStopSignalCancelsEveryJobAndWakesTheLoop)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before = {};
        sigaction(sig, nullptr, &before);
        {
            const Process process;
            pollfd watch{process.stop_fd(), POLLIN, 0};
            EXPECT_EQ(poll(&watch, 1, 0), 0) << strsignal(sig) << ": readable before any stop";
            ASSERT_EQ(raise(sig), 0);
            EXPECT_EQ(poll(&watch, 1, 0), 1) << strsignal(sig);
            Job job;
            EXPECT_THROW(job.check_cancel(), Cancelled) << strsignal(sig);
            stop_requested.store(false);
        }
        struct sigaction after = {};
        sigaction(sig, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << strsignal(sig);
    }
}

TEST(Process, KeepsTheUmaskItStartedWith)
{
    const mode_t before = umask(027);
    {
        const Process process;
        EXPECT_EQ(saved_umask, mode_t(027));
        EXPECT_EQ(umask(027), mode_t(027)) << "the umask itself must stay as it was";
    }
    umask(before);
    saved_umask = 022;
}

} // namespace
} // namespace zorvik
