/*
 * Remembers the last matched extension and the last extraction name from one menu to the next. The
 * two setters differ in ownership: the extension is only borrowed, while the extraction name is
 * taken over and released when replaced.
 */
#include "common/process_state.hpp"

#include "common/trace.hpp"

extern "C" {

int DEBUG = 0;
const char *file_type = nullptr;
char *name_after_cute = nullptr;

} // extern "C"

const char zv::no_extension[] = "";

void zv::store_extraction_name(char *value)
{
    char *previous = name_after_cute;
    name_after_cute = value;
    // Storing the value already held hands over nothing, so there is nothing to release.
    if (previous != nullptr && previous != no_extension && previous != value)
        g_free(previous);
}

bool zv::tracing()
{
    return DEBUG != 0;
}

const char *zv::note_file_type(const char *extension)
{
    if (extension == nullptr)
        return file_type;
    // Read before the assignment below, which would otherwise hide whether an earlier extension
    // was held.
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
