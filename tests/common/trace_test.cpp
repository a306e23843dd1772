// Trace lines reach a reader at once, whatever buffering the host gave its standard output: Nemo's
// goes to a pipe or a log file, fully buffered, and may never be flushed by an exit. And they never
// make the host wait for a reader: what a full pipe cannot take is dropped.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/trace.hpp"

namespace {

// What the reading end fd, marked non-blocking, holds now.
std::string read_now(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

// Standard output redirected into a pipe, fully buffered as a host's may be.
class BufferedPipeStdout : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::fflush(stdout);
        ASSERT_EQ(pipe2(ends_, O_NONBLOCK), 0);
        saved_ = dup(STDOUT_FILENO);
        ASSERT_GE(saved_, 0);
        ASSERT_EQ(dup2(ends_[1], STDOUT_FILENO), STDOUT_FILENO);
        ASSERT_EQ(std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16), 0);
    }

    void TearDown() override
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(ends_[0]);
        close(ends_[1]);
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }

    std::string available() { return read_now(ends_[0]); }

    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

TEST_F(BufferedPipeStdout, EachLineArrivesAsWrittenWithItsExactBytes)
{
    struct Case {
        const char *format;
        const char *argument;
        const char *bytes;
    };
    const Case cases[] = {
        {"...dir...name....%s\n", "photos.zip", "...dir...name....photos.zip\n"},
        {"EXEC: %s\n", "zorvik  'file:///a%20b.zip'", "EXEC: zorvik  'file:///a%20b.zip'\n"},
        {"...source=%s\n", "", "...source=\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        zv::trace(c.format, c.argument);
        EXPECT_EQ(available(), c.bytes);
    }
}

// Standard output redirected into a pipe that blocks, as Nemo's does when nobody reads it, and holds
// one page. The test fills and drains it through descriptions of its own.
class BlockingPipeStdout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A trace that waited would stop the test here for good: end it instead.
        alarm(120);
        std::fflush(stdout);
        ASSERT_EQ(pipe(ends_), 0);
        ASSERT_GE(fcntl(ends_[1], F_SETPIPE_SZ, 4096), 4096);
        ASSERT_EQ(fcntl(ends_[0], F_SETFL, O_NONBLOCK), 0);
        saved_ = dup(STDOUT_FILENO);
        ASSERT_GE(saved_, 0);
        ASSERT_EQ(dup2(ends_[1], STDOUT_FILENO), STDOUT_FILENO);
        flags_ = fcntl(STDOUT_FILENO, F_GETFL);
    }

    void TearDown() override
    {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(ends_[0]);
        close(ends_[1]);
        alarm(0);
    }

    void fill()
    {
        const std::string own = "/proc/self/fd/" + std::to_string(ends_[1]);
        const int fd = open(own.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        while (write(fd, "x", 1) == 1) {}
        close(fd);
    }

    std::string drain() { return read_now(ends_[0]); }

    int ends_[2] = {-1, -1};
    int saved_ = -1;
    int flags_ = 0;
};

TEST_F(BlockingPipeStdout, AFullPipeTakesNothingAndHoldsNobody)
{
    fill();
    zv::trace("...dir...name....%s\n", "photos.zip");
    zv::trace("EXEC: %s\n", std::string(10000, 'z').c_str());
    // Nemo's standard output, and every program that shares it, is as it was.
    EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFL), flags_);
    EXPECT_EQ(drain(), std::string(4096, 'x'));

    zv::trace("...dir...name....%s\n", "photos.zip");
    EXPECT_EQ(drain(), "...dir...name....photos.zip\n");
}

// A line longer than the room left is cut where the room ends; the next line that gets through
// starts on a line of its own.
TEST_F(BlockingPipeStdout, ALineCutShortLeavesTheNextOnALineOfItsOwn)
{
    const std::string command = "zorvik " + std::string(6000, 'u');
    zv::trace(".........add_zip..callback....%s\n", command.c_str());
    zv::trace("...dir...name....%s\n", "dropped"); // the pipe is full now
    const std::string cut = drain();
    EXPECT_EQ(cut, (".........add_zip..callback...." + command).substr(0, 4096));
    zv::trace("...dir...name....%s\n", "docs");
    EXPECT_EQ(drain(), "\n...dir...name....docs\n");
    zv::trace("...dir...name....%s\n", "docs");
    EXPECT_EQ(drain(), "...dir...name....docs\n");
}

// Nobody reads any more: the line is lost, and the process lives on without a SIGPIPE waiting.
TEST_F(BlockingPipeStdout, AReaderThatHasGoneEndsNothing)
{
    close(ends_[0]);
    ends_[0] = open("/dev/null", O_RDONLY);
    zv::trace("...dir...name....%s\n", "photos.zip");
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFL), flags_);
}

} // namespace
