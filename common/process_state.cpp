#include "common/process_state.h"

#include "common/trace.hpp"

extern "C" {

int DEBUG = 0;
const char *file_type = nullptr;
char *name_after_cute = nullptr;
const char name_empty_text[] = "";

void store_name_after_cute(char *value)
{
    char *previous = name_after_cute;
    name_after_cute = value;
    // Storing the value already held hands over nothing, so there is nothing to release.
    if (previous != nullptr && previous != name_empty_text && previous != value)
        g_free(previous);
}

} // extern "C"

bool zv::tracing()
{
    return DEBUG != 0;
}

const char *zv::note_file_type(const char *extension)
{
    if (extension == nullptr)
        return file_type;
    const bool was_null = file_type == nullptr;
    file_type = extension;
    if (DEBUG) {
        if (was_null)
            zv::trace("....file_type=NULL.....get..is===%s...\n", file_type);
        else
            zv::trace("....file_type isnot!=NULL.....get..is===%s...\n", file_type);
    }
    return file_type;
}
