#include "names/display_name.hpp"

#include <cstdlib>
#include <cstring>

namespace {

// A name longer than this is cut for display; a menu label has little room.
constexpr size_t cut_threshold = 20;
// The prefix walk stops at the first position past this bound.
constexpr size_t prefix_bound = 9;
constexpr char ellipsis[] = "...";
// Longest prefix the walk can give: the bound plus one four-byte character.
constexpr size_t max_prefix = prefix_bound + 4;

// Length of the well-formed UTF-8 character that begins at p (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing past U+10FFFF), or 0 when the bytes there
// are not one. Reads no more than available bytes.
size_t well_formed_length(const unsigned char *p, size_t available)
{
    const unsigned char lead = p[0];
    size_t length;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return 0;
    }
    if (length > available)
        return 0;
    if (p[1] < second_low || p[1] > second_high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

} // namespace

namespace zv {

char *replace_all(const char *source, const char *pattern, const char *replacement)
{
    const size_t source_length = strlen(source);
    const size_t pattern_length = strlen(pattern);
    const size_t replacement_length = strlen(replacement);

    // Nothing to look for: the result is the source itself, still a text of its own.
    if (pattern_length == 0) {
        char *copy = static_cast<char *>(malloc(source_length + 1));
        if (copy != nullptr)
            memcpy(copy, source, source_length + 1);
        return copy;
    }

    size_t count = 0;
    for (const char *hit = strstr(source, pattern); hit != nullptr;
         hit = strstr(hit + pattern_length, pattern))
        ++count;

    // Occurrences never overlap, so count * pattern_length <= source_length; only the growth can
    // overflow, and a result that size could not be allocated anyway.
    size_t growth;
    if (__builtin_mul_overflow(count, replacement_length, &growth))
        return nullptr;
    const size_t kept = source_length - count * pattern_length;
    size_t size;
    if (__builtin_add_overflow(kept, growth, &size) || __builtin_add_overflow(size, 1, &size))
        return nullptr;

    char *result = static_cast<char *>(malloc(size));
    if (result == nullptr)
        return nullptr;

    char *out = result;
    const char *rest = source;
    for (const char *hit = strstr(rest, pattern); hit != nullptr; hit = strstr(rest, pattern)) {
        memcpy(out, rest, size_t(hit - rest));
        out += hit - rest;
        memcpy(out, replacement, replacement_length);
        out += replacement_length;
        rest = hit + pattern_length;
    }
    memcpy(out, rest, strlen(rest) + 1);
    return result;
}

int prefix_length(const char *text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    const size_t length = strlen(text);
    size_t position = 0;
    while (position < length) {
        // A cut inside a character would put invalid UTF-8 into a menu label, which the toolkit
        // rejects; a byte that starts no well-formed character is passed over on its own.
        size_t step = 1;
        if (bytes[position] >= 0x80) {
            const size_t character = well_formed_length(bytes + position, length - position);
            if (character != 0)
                step = character;
        }
        position += step;
        if (position > prefix_bound)
            break;
    }
    return static_cast<int>(position);
}

char *short_name(const char *name)
{
    const size_t length = strlen(name);
    if (length <= cut_threshold)
        return replace_all(name, "_", "__");

    // The escape comes after the cut, so the threshold and the prefix count the name's own bytes.
    char working[max_prefix + sizeof ellipsis];
    const size_t prefix = static_cast<size_t>(prefix_length(name));
    memcpy(working, name, prefix);
    memcpy(working + prefix, ellipsis, sizeof ellipsis);
    return replace_all(working, "_", "__");
}

} // namespace zv
