// Trace lines reach a reader at once, whatever buffering the host gave its standard output: Nemo's
// goes to a pipe or a log file, fully buffered, and may never be flushed by an exit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/trace.hpp"

namespace {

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

    // What the reader end holds now, without waiting.
    std::string available()
    {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = read(ends_[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        return text;
    }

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

} // namespace
