// The gzip stream that every core deflates must be one ordinary gzip member, whatever the sizes of
// the input and of the pieces it comes in: zlib inflates it back byte for byte and checks its
// trailer (CRC and length).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "zorvik/engine/parallel_gzip.hpp"
#include "written_back.hpp"

namespace zorvik {
namespace {

std::string inflated(const std::string &gz, int *rc)
{
    z_stream s{};
    inflateInit2(&s, 15 + 16);
    std::string out;
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.data()));
    s.avail_in = uInt(gz.size());
    char buf[65536];
    do {
        s.next_out = reinterpret_cast<Bytef *>(buf);
        s.avail_out = sizeof buf;
        *rc = inflate(&s, Z_NO_FLUSH);
        out.append(buf, sizeof buf - s.avail_out);
    } while (*rc == Z_OK);
    // One member, and nothing after it.
    if (*rc == Z_STREAM_END && s.avail_in != 0)
        *rc = Z_DATA_ERROR;
    inflateEnd(&s);
    return out;
}

std::string text(size_t size)
{
    std::string t;
    for (size_t i = 0; t.size() < size; ++i)
        t += "line " + std::to_string(i % 977) + " of the archive\n";
    t.resize(size);
    return t;
}

std::string noise(size_t size)
{
    std::string t(size, '\0');
    uint64_t x = 88172645463325252ull;
    for (char &c : t) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x);
    }
    return t;
}

TEST(ParallelGzip, InflatesBackToTheInputWhateverItsSizeAndPieces)
{
    constexpr size_t block = ParallelGzip::block_size;
    struct Case {
        const char *what;
        std::string input;
        size_t piece; // written in pieces of this size
        unsigned threads;
    } cases[] = {
        {"nothing", "", 1, 4},
        {"one byte", "x", 1, 4},
        {"a block less one", text(block - 1), 4096, 4},
        {"one block", text(block), block, 4},
        {"a block and one", text(block + 1), 7, 4},
        {"many blocks of text", text(5 * block / 2 * 3), 100003, 4},
        {"many blocks of noise", noise(3 * block + 17), 1 << 20, 4},
        {"more blocks than are held at once", text(40 * block), 65536, 2},
        {"one thread", text(3 * block), 65536, 1},
    };
    for (const Case &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        {
            ParallelGzip gz(fileno(f), Z_DEFAULT_COMPRESSION, c.threads);
            for (size_t at = 0; at < c.input.size(); at += c.piece)
                ASSERT_TRUE(gz.write(c.input.data() + at, std::min(c.piece, c.input.size() - at))) << c.what;
            ASSERT_TRUE(gz.finish()) << c.what;
        }
        const std::string gz = written_back(f);
        int rc = 0;
        const std::string back = inflated(gz, &rc);
        EXPECT_EQ(rc, Z_STREAM_END) << c.what;
        EXPECT_TRUE(back == c.input) << c.what << ": " << back.size() << " bytes back of " << c.input.size();
    }
}

TEST(ParallelGzip, AWriteErrorIsReported)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]); // nobody reads: every write fails with EPIPE
    signal(SIGPIPE, SIG_IGN);
    ParallelGzip gz(fds[1], Z_DEFAULT_COMPRESSION, 2);
    const std::string input = text(10 * ParallelGzip::block_size);
    bool ok = gz.write(input.data(), input.size()) && gz.finish();
    EXPECT_FALSE(ok);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

} // namespace
} // namespace zorvik
