// The display form of a valid UTF-8 name is valid UTF-8, and short names are only escaped.
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "module/exported.h"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto name = zv::fuzz::split(data, size, 1)[0];
    zv::fuzz::exact_text copy(name);
    char *shown = get_file_name_cut(copy.ptr);
    if (shown == nullptr)
        abort();
    if (g_utf8_validate(name.c_str(), -1, nullptr) && !g_utf8_validate(shown, -1, nullptr))
        abort();
    if (name.size() <= 20) {
        char *escaped = replace(copy.ptr, "_", "__");
        if (strcmp(escaped, shown) != 0)
            abort();
        free(escaped);
    } else {
        const size_t len = strlen(shown);
        if (len < 3 || strcmp(shown + len - 3, "...") != 0)
            abort();
    }
    free(shown);
    return 0;
}
