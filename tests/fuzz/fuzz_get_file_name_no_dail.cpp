// With every extension of the archive table: the result is the part of the name before the last
// occurrence of the extension, or the shared empty text when there is none.
#include <cstring>

#include <glib.h>

#include "menu/archive_types.hpp"
#include "module/exported.h"
#include "tests/fuzz/fuzz_input.hpp"
#include "common/process_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto name = zv::fuzz::split(data, size, 1)[0];
    zv::fuzz::exact_text copy(name);
    for (const zv::ArchiveType *row = zv::archive_type_table; row->mime_type != nullptr; ++row) {
        file_type = row->extension;
        char *result = get_file_name_no_dail(copy.ptr);
        const char *last = g_strrstr(copy.ptr, row->extension);
        if (last == nullptr) {
            if (result != zv::no_extension)
                abort();
            continue;
        }
        const size_t keep = size_t(last - copy.ptr);
        if (result == nullptr || result == zv::no_extension || strlen(result) != keep ||
            memcmp(result, copy.ptr, keep) != 0)
            abort();
        g_free(result);
    }
    file_type = nullptr;
    return 0;
}
