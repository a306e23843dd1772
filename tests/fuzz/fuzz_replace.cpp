// replace must agree with a plain leftmost, non-overlapping replacement and allocate exactly.
#include <cstdlib>
#include <string>

#include "module/exported.h"
#include "tests/fuzz/fuzz_input.hpp"

// Checks replace against a simple std::string version of the same job, reference, for a source,
// pattern and replacement cut from the input.
static std::string reference(const std::string &source, const std::string &pattern,
                             const std::string &replacement)
{
    // find would match an empty pattern at pos again and again without moving on.
    if (pattern.empty())
        return source;
    std::string out;
    size_t pos = 0;
    // aaa with aa replaced by b gives ba: the search resumes after the match, at 2.
    for (size_t hit; (hit = source.find(pattern, pos)) != std::string::npos; pos = hit + pattern.size())
        out.append(source, pos, hit - pos).append(replacement);
    return out.append(source, pos, std::string::npos);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto parts = zv::fuzz::split(data, size, 3);
    zv::fuzz::exact_text source(parts[0]), pattern(parts[1]), replacement(parts[2]);
    char *result = replace(source.ptr, pattern.ptr, replacement.ptr);
    if (result == nullptr)
        abort();
    if (reference(parts[0], parts[1], parts[2]) != result)
        abort();
    free(result);
    return 0;
}
