// Hostile names through every name helper. Each text sits in a heap block of exactly its size, so a
// read or write one byte past it fails the AddressSanitizer build; the plain build checks results.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "menu/archive_types.hpp"
#include "module/exported.h"
#include "common/process_state.hpp"

namespace {

// A std::string may keep more room than its text needs, which would hide a small overrun, so the
// bytes and the terminator move to a block of their own.
zv::cstr exact_copy(const std::string &text)
{
    auto *p = static_cast<char *>(malloc(text.size() + 1));
    memcpy(p, text.c_str(), text.size() + 1);
    return zv::cstr(p);
}

std::string times(const std::string &piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Any bytes but NUL, the same every run.
std::string noise(size_t size)
{
    std::string out;
    uint32_t state = 12345;
    while (out.size() < size) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
        // platform. The byte comes from the top of the state because the low bits of such a
        // generator repeat quickly.
        state = state * 1103515245u + 12345u;
        if (const char byte = char(state >> 24); byte != 0)
            out.push_back(byte);
    }
    return out;
}

// Works out the expected text one byte at a time, without calling replace, so the two can be
// compared.
std::string doubled_underscores(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += c == '_' ? std::string("__") : std::string(1, c);
    return out;
}

struct Hostile {
    const char *what;
    std::string name;
};

// The sizes count bytes: 1365 three-byte characters make 4095, and the lone lead byte brings them
// to 4096. The short rows put a broken character at the tenth byte, where the cut falls, or just
// past the 20-byte limit, where names begin to be shortened.
const Hostile hostile[] = {
    {"4096 one-byte characters", std::string(4096, 'a')},
    {"4096 underscores", std::string(4096, '_')},
    {"4096 slashes", std::string(4096, '/')},
    {"4096 bytes ending in the extension", std::string(4092, 'a') + ".zip"},
    {"4096 bytes of three-byte characters, a lone lead byte at the end", times("中", 1365) + "\xE4"},
    {"4096 bytes of four-byte characters", times("😀", 1024)},
    {"4096 continuation bytes", std::string(4096, '\x80')},
    {"4096 bytes never in UTF-8", std::string(4096, '\xFF')},
    {"4096 bytes of noise", noise(4096)},
    {"a lone lead byte", "\xE4"},
    {"a lone four-byte lead", "\xF0"},
    {"lead byte right at the bound", "abcdefghi\xF0"},
    {"21 bytes ending in a lead byte", "abcdefghijklmnopqrst\xE4"},
    {"21 bytes ending in a truncated four-byte character", "abcdefghijklmnopqrs\xF0\x9F"},
    {"underscores then a truncated character", std::string(20, '_') + "\xE4\xB8"},
};

TEST(NamesBadInput, NoHelperLeavesItsBuffersAndResultsStayAsDefined)
{
    for (const auto &h : hostile) {
        SCOPED_TRACE(h.what);
        const std::string &name = h.name;
        const auto text = exact_copy(name);

        const int cut = cut_source_string(text.get());
        EXPECT_GE(cut, 0);
        // Thirteen is nine bytes plus one four-byte character, the furthest a last step can reach.
        // A shorter name caps the cut at its own length.
        EXPECT_LE(size_t(cut), std::min<size_t>(name.size(), 13));
        if (name.size() >= 13) {
            EXPECT_GE(cut, 10);
        }

        zv::cstr escaped(replace(text.get(), "_", "__"));
        ASSERT_NE(escaped, nullptr);
        EXPECT_EQ(escaped.get(), doubled_underscores(name));

        zv::cstr shown(get_file_name_cut(text.get()));
        ASSERT_NE(shown, nullptr);
        // The cut measured above is reused here, so this also checks that get_file_name_cut
        // shortens at the place cut_source_string reports.
        if (name.size() <= 20)
            EXPECT_EQ(shown.get(), doubled_underscores(name));
        else
            EXPECT_EQ(shown.get(), doubled_underscores(name.substr(0, size_t(cut))) + "...");

        // One type with a dot and one without, since the match is on the plain text. The name
        // ending in ".zip" is the row that reaches the allocated branch.
        for (const char *type : {".zip", "lzma"}) {
            file_type = type;
            char *stripped = get_file_name_no_dail(text.get());
            const size_t last = name.rfind(type);
            if (last == std::string::npos) {
                EXPECT_EQ(stripped, zv::no_extension);
            } else {
                // Only this branch takes ownership; the other result is the shared constant and
                // must not be freed.
                zv::gstr owned(stripped);
                ASSERT_NE(stripped, zv::no_extension);
                EXPECT_EQ(stripped, name.substr(0, last));
            }
        }
        // file_type is shared by the whole process, so it goes back to null before the next name
        // and for later tests.
        file_type = nullptr;

        // As large as the source with its terminator, which is enough because the closing quote
        // replaces at least the slash.
        zv::cstr destination(static_cast<char *>(malloc(name.size() + 1)));
        GetPath(text.get(), destination.get());
        const size_t slash = name.rfind('/');
        // For 4096 slashes the last one is at 4095, so the expected text is 4095 slashes and a
        // quote, which fills the block completely.
        EXPECT_EQ(destination.get(), slash == std::string::npos ? name : name.substr(0, slash) + "'");
    }
}

} // namespace
