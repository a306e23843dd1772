// The agreement text as the window's label shows it: its layout rules and its fit in the buffer.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "rar_install/offer.hpp"
#include "module/exported.h"

namespace {

// Checks the agreement text that getlicencestr writes into its caller's buffer. One test fills a
// larger buffer with a known byte to see where the writing ended. The other takes the text from
// agreement_text, splits it with lines_of and checks line lengths and the spacing of paragraphs.
std::string agreement_text()
{
    std::array<char, zv::licence_buffer_size> buffer{};
    getlicencestr(buffer.data());
    return std::string(buffer.data());
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        // On the last line end is npos, and substr cuts the huge count down to what is left.
        // "a\nb" gives two lines, and an empty text gives one empty line.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

TEST(AgreementText, FitsTheBufferAndLeavesTheRestAsItWas)
{
    constexpr char filler = 'Z';
    // The extra 64 bytes make a write past the agreed size visible.
    std::array<char, zv::licence_buffer_size + 64> buffer;
    buffer.fill(filler);
    getlicencestr(buffer.data());

    const auto *zero = static_cast<const char *>(std::memchr(buffer.data(), '\0', buffer.size()));
    ASSERT_NE(zero, nullptr) << "no terminating zero";
    // Counts the terminating zero too: five bytes of text make 6.
    const size_t copied = size_t(zero - buffer.data()) + 1;
    EXPECT_LE(copied, zv::licence_buffer_size);
    for (size_t i = copied; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], filler) << "byte " << i << " past the text was written";
}

TEST(AgreementText, ShortLinesInParagraphs)
{
    const std::string text = agreement_text();
    ASSERT_TRUE(g_utf8_validate(text.data(), gssize(text.size()), nullptr));
    EXPECT_EQ(text.find('\t'), std::string::npos) << "tab";
    EXPECT_EQ(text.find('\r'), std::string::npos) << "carriage return";
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n') << "the last line ends in a line feed";

    const auto lines = lines_of(text);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_TRUE(lines[0].empty()) << "the first line must be empty";
    EXPECT_FALSE(lines[1].empty()) << "the text proper starts on the second line";

    size_t empty_run = 0, paragraphs = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Counts characters, not bytes: 39 Chinese characters of three bytes each take 117 bytes.
        const glong chars = g_utf8_strlen(lines[i].c_str(), -1);
        EXPECT_LE(chars, 39) << "line " << i + 1 << ": " << lines[i];
        if (lines[i].empty()) {
            ++empty_run;
            continue;
        }
        EXPECT_LE(empty_run, 2u) << "more than two empty lines before line " << i + 1;
        // A paragraph starts after an empty line or at the first line of text: "", "A", "B", "",
        // "C" holds two.
        if (empty_run > 0 || i == 1)
            ++paragraphs;
        empty_run = 0;
    }
    EXPECT_GT(paragraphs, 1u);
}

} // namespace
