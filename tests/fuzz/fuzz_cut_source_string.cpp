// The display prefix never runs past the text and never ends inside a well-formed character.
#include <glib.h>

#include "module/exported.h"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto text = zv::fuzz::split(data, size, 1)[0];
    zv::fuzz::exact_text copy(text);
    const int cut = cut_source_string(copy.ptr);
    if (cut < 0 || size_t(cut) > text.size())
        abort();
    if (g_utf8_validate(text.c_str(), -1, nullptr)) {
        if (!g_utf8_validate(text.c_str(), cut, nullptr))
            abort();
        // Long enough to stop at the bound: the shortest whole-character prefix of 10 bytes or more.
        if (text.size() >= 13 && (cut < 10 || cut > 13))
            abort();
    }
    return 0;
}
