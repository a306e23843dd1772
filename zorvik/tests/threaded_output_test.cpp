// What is handed to the writing thread must reach the file whole and in order, however it is cut
// up, and a write that fails must be reported to the caller, at a later write or at the end.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "zorvik/engine/threaded_output.hpp"
#include "written_back.hpp"

namespace zorvik {
namespace {

std::string counted(size_t size)
{
    std::string t;
    for (size_t i = 0; t.size() < size; ++i)
        t += std::to_string(i) + ',';
    t.resize(size);
    return t;
}

TEST(ThreadedOutput, TheFileHoldsWhatWasWrittenInOrder)
{
    constexpr size_t piece = 4096;
    struct Case {
        const char *what;
        size_t size;
        size_t call; // written in calls of this size
        size_t max_waiting;
    } cases[] = {
        {"nothing", 0, 1, 4},
        {"less than a piece", 100, 7, 4},
        {"a piece exactly", piece, piece, 4},
        {"a piece and one byte", piece + 1, piece + 1, 4},
        {"calls across pieces", 37 * piece + 5, 3000, 4},
        {"calls larger than many pieces", 50 * piece, 9 * piece + 1, 2},
        {"far more pieces than may wait", 500 * piece + 11, piece / 2, 1},
    };
    for (const Case &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        const std::string input = counted(c.size);
        {
            ThreadedOutput out(fileno(f), piece, c.max_waiting);
            for (size_t at = 0; at < input.size(); at += c.call)
                ASSERT_TRUE(out.write(input.data() + at, std::min(c.call, input.size() - at))) << c.what;
            ASSERT_TRUE(out.finish()) << c.what;
        }
        const std::string back = written_back(f);
        EXPECT_TRUE(back == input) << c.what << ": " << back.size() << " bytes of " << input.size();
    }
}

TEST(ThreadedOutput, AFailedWriteIsReported)
{
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char *what;
        size_t size; // bytes, written through pieces of 4 KiB
    } cases[] = {
        {"at the end, when all of it fits in one piece", 1000},
        {"at a later write, when there are many pieces", 4096 * 64},
    };
    for (const Case &c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]); // nobody reads: every write fails with EPIPE
        const std::string input = counted(c.size);
        {
            ThreadedOutput out(fds[1], 4096, 2);
            errno = 0;
            const bool ok = out.write(input.data(), input.size()) && out.finish();
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(errno, EPIPE) << c.what;
        }
        close(fds[1]);
    }
}

} // namespace
} // namespace zorvik
