// The display form of names inside menu labels: replace, cut_source_string, get_file_name_cut.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "module/exported.h"

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand with C linkage so that the name matches the one in the sanitizer runtime; it
// exists only in builds that define __SANITIZE_ADDRESS__.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace {

// The size malloc was asked for; only AddressSanitizer keeps it, a plain build rounds it up.
std::optional<size_t> requested_size(const void *p)
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_allocated_size(p);
#else
    (void)p;
    return std::nullopt;
#endif
}

// A text that starts with a literal starts as a std::string: gcc 12 at -O3 sees a literal + a temporary
// string as an overlapping copy (-Wrestrict) where there is none.
std::string times(const std::string &piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// One character of each UTF-8 length: 3, 2 and 4 bytes.
const std::string cjk = "中";
const std::string e_acute = "é";
const std::string emoji = "😀";

// The texts are held as std::string, so the lengths that the checks need come from size().
struct ReplaceCase {
    const char *what;
    std::string source, pattern, replacement, expected;
};

// The scan goes left to right and goes on after each match in the source, never in its own output.
// For "aaa" with "aa" to "b", the match at 0 is taken, the scan resumes at 2 and the last "a" is
// copied, giving "ba". For "abb" with "ab" to "a", the output "ab" holds a new match that must
// stay. An empty pattern matches nothing, so the source comes back as it was.
TEST(Replace, ReplacesLeftmostOccurrencesOfTheSourceOnlyAndAllocatesExactly)
{
    const ReplaceCase cases[] = {
        {"no occurrence", "report.zip", "_", "__", "report.zip"},
        {"empty source", "", "_", "__", ""},
        {"underscore inside", "my_file", "_", "__", "my__file"},
        {"underscores at both ends", "_a_", "_", "__", "__a__"},
        {"two adjacent underscores", "a__b", "_", "__", "a____b"},
        {"only underscores", "_____", "_", "__", "__________"},
        {"shorter replacement", "a__b", "__", "_", "a_b"},
        {"empty replacement", "a_b_c", "_", "", "abc"},
        {"longer pattern", "x.tar.gz.tar.gz", ".tar.gz", ".tgz", "x.tgz.tgz"},
        {"case-sensitive", "A.ZIP.zip", ".zip", "", "A.ZIP"},
        {"non-overlapping: first two of three", "aaa", "aa", "b", "ba"},
        {"replacement containing the pattern stays", "ab", "a", "aa", "aab"},
        {"occurrence formed where pieces meet stays", "abb", "ab", "a", "ab"},
        {"whole source", "abc", "abc", "", ""},
        {"empty pattern copies the source", "a_b", "", "x", "a_b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zv::cstr result(replace(c.source.c_str(), c.pattern.c_str(), c.replacement.c_str()));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result.get(), c.expected);
        // Even when nothing is replaced the result must be a block of its own, because the caller
        // frees it and still owns the source.
        EXPECT_NE(static_cast<const void *>(result.get()), static_cast<const void *>(c.source.c_str()));
        if (const auto size = requested_size(result.get())) {
            // One byte more than the text, for the terminator. A plain build has no exact size to
            // compare, so the check is skipped there.
            EXPECT_EQ(*size, c.expected.size() + 1);
        }
    }
}

// The expected value is a count of bytes, not of characters.
struct CutCase {
    const char *what;
    std::string text;
    int expected;
};

// The cut steps over whole characters until it has passed at least ten bytes or reached the end.
// One "a" and then three-byte characters give 1, 4, 7, 10 and stop at 10; nine letters and then a
// four-byte character give 9, then 13, which is the largest cut possible.
TEST(CutSourceString, PrefixEndsOnAWholeCharacterOfTenBytesOrMore)
{
    // In the malformed rows each bad byte is a step of one. The truncated four-byte text takes
    // three steps for its three bytes and seven more for "abcdefg", so it stops at 10. In the row
    // "\xE4\xB8" "a" and then three-byte characters, the steps reach 3, then 6, 9 and 12.
    const CutCase cases[] = {
        // The worked results for one- and three-byte characters.
        {"ten or more one-byte characters", "abcdefghijkl", 10},
        {"three-byte characters only", times(cjk, 7), 12},
        {"one one-byte, then three-byte", std::string("a") + times(cjk, 6), 10},
        {"two one-byte, then three-byte", std::string("ab") + times(cjk, 5), 11},
        {"two three-byte, then one-byte", times(cjk, 2) + "abcdefgh", 10},
        {"eight one-byte, then three-byte", std::string("abcdefgh") + times(cjk, 3), 11},
        {"nine one-byte, then three-byte", std::string("abcdefghi") + times(cjk, 3), 12},
        // Shorter texts end with the text.
        {"empty", "", 0},
        {"nine one-byte characters", "abcdefghi", 9},
        {"three three-byte characters", times(cjk, 3), 9},
        // Two- and four-byte characters are stepped over whole.
        {"two-byte only", times(e_acute, 8), 10},
        {"one one-byte, then two-byte", std::string("a") + times(e_acute, 7), 11},
        {"nine one-byte, then two-byte", std::string("abcdefghi") + times(e_acute, 2), 11},
        {"Cyrillic", "документ", 10},
        {"Greek", "αρχείο2023", 10},
        {"four-byte only", times(emoji, 4), 12},
        {"one one-byte, then four-byte", std::string("a") + times(emoji, 3), 13},
        {"two one-byte, then four-byte", std::string("ab") + times(emoji, 3), 10},
        {"nine one-byte, then four-byte", "abcdefghi" + emoji, 13},
        // A byte that starts no well-formed character counts alone, and never past the end.
        {"lone lead byte", "\xE4", 1},
        {"lead byte at the end", "abc\xE4", 4},
        {"truncated three-byte at the end", "abcdefg\xE4\xB8", 9},
        {"truncated four-byte, then one-byte",
         "\xF0\x9F\x98"
         "abcdefghij",
         10},
        {"truncated three-byte, then three-byte",
         std::string("\xE4\xB8"
                     "a") +
             times(cjk, 3),
         12},
        {"continuation bytes", std::string(20, '\x80'), 10},
        {"bytes never in UTF-8", std::string(20, '\xFF'), 10},
        {"overlong form", times("\xC0\x80", 10), 10},
        {"surrogate", times("\xED\xA0\x80", 5), 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int cut = cut_source_string(c.text.c_str());
        EXPECT_EQ(cut, c.expected);
        // Only well-formed input can promise a well-formed prefix; for such input a cut inside a
        // character would fail the second validation, whatever number the table expects.
        if (g_utf8_validate(c.text.c_str(), -1, nullptr)) {
            EXPECT_TRUE(g_utf8_validate(c.text.c_str(), cut, nullptr));
        }
    }
}

// Both texts are what a reader of the label would see before the menu turns a doubled underscore
// back into one.
struct DisplayCase {
    const char *what;
    std::string name, expected;
};

// The length test and the cut both work on the raw name, and the underscores are doubled
// afterwards. "holiday_photos_2023.tar.gz" is over 20 bytes, is cut at 10 to "holiday_ph" and
// becomes "holiday__ph...". Doubling first would use up the prefix on added underscores and could
// split a pair at the cut.
TEST(GetFileNameCut, CutsNamesLongerThanTwentyBytesThenDoublesUnderscores)
{
    // The 25 underscores show the order: ten are kept, they double to twenty, and the dots follow.
    // Six three-byte characters are 18 bytes and stay whole, but with ".7z" they make 21 bytes and
    // are cut at 12, which is four characters.
    const DisplayCase cases[] = {
        {"short", "report.zip", "report.zip"},
        {"underscore doubled", "my_file.tar.gz", "my__file.tar.gz"},
        {"exactly 20 bytes", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"21 bytes", "abcdefghijklmnopqrstu", "abcdefghij..."},
        {"underscores beyond the prefix are gone", "holiday_photos_2023.tar.gz", "holiday__ph..."},
        {"six three-byte characters", times(cjk, 6), times(cjk, 6)},
        {"seven three-byte characters", times(cjk, 7), times(cjk, 4) + "..."},
        {"threshold counts bytes", times(cjk, 6) + ".7z", times(cjk, 4) + "..."},
        {"eight one-byte then three-byte", std::string("abcdefgh") + times(cjk, 5), "abcdefgh" + cjk + "..."},
        {"25 underscores", std::string(25, '_'), std::string(20, '_') + "..."},
        {"empty", "", ""},
        {"accented Latin", times(e_acute, 11), times(e_acute, 5) + "..."},
        {"accented Latin with underscore", "café_crème_brûlée.tar.xz", "café__crè..."},
        {"Cyrillic", "Документы_2023.zip", "Докум..."},
        {"Greek", "Φωτογραφίες.tar.gz", "Φωτογ..."},
        {"emoji first", emoji + " party photos.zip", emoji + " party..."},
        {"emoji across the bound", std::string("a") + times(emoji, 5) + ".zip",
         std::string("a") + times(emoji, 3) + "..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zv::cstr shown(get_file_name_cut(c.name.c_str()));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown.get(), c.expected);
        // Every name in the table is valid UTF-8, so the shown text must be too; menu labels take
        // UTF-8 only.
        EXPECT_TRUE(g_utf8_validate(shown.get(), -1, nullptr));
    }
}

} // namespace
