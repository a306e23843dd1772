// Splits a fuzzer input into NUL-terminated texts, the only form the module's helpers accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zv::fuzz {

// Up to count texts, cut at NUL bytes; missing ones are empty.
inline std::vector<std::string> split(const uint8_t *data, size_t size, size_t count)
{
    std::vector<std::string> parts(count);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (++part == count)
                break;
            continue;
        }
        parts[part].push_back(static_cast<char>(data[i]));
    }
    return parts;
}

// A malloc'ed copy of exactly size+1 bytes, so that AddressSanitizer sees any read past the end.
struct exact_text {
    explicit exact_text(const std::string &text) : ptr(static_cast<char *>(malloc(text.size() + 1)))
    {
        memcpy(ptr, text.c_str(), text.size() + 1);
    }
    ~exact_text() { free(ptr); }
    exact_text(const exact_text &) = delete;
    exact_text &operator=(const exact_text &) = delete;
    char *ptr;
};

} // namespace zv::fuzz
