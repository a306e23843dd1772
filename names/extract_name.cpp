#include "names/extract_name.h"

#include <cstring>

#include "common/process_state.h"
#include "common/trace.hpp"

char *zv::strip_extension(const char *name, const char *extension, bool trace)
{
    if (extension == nullptr)
        return nullptr;
    // Callers recognise "no extension" by this address, and never write through it.
    char *const none = const_cast<char *>(name_empty_text);
    if (name == nullptr)
        return none;

    if (trace) {
        zv::trace("...source...not...null\n");
        zv::trace("...source=%s\n", name);
        zv::trace("...file_type=%s\n", extension);
    }
    const char *found = g_strrstr(name, extension);
    if (found == nullptr)
        return none;

    // Everything from the last occurrence on goes: "report.zip.part" extracts into "report".
    char *result = g_strndup(name, gsize(found - name));
    if (trace) {
        zv::trace("...find...not...null\n");
        zv::trace(".......return....%s\n", result);
    }
    return result;
}

extern "C" {

char *get_file_name_no_dail(const char *name)
{
    return zv::strip_extension(name, file_type, DEBUG != 0);
}

void GetPath(const char *source, char *destination)
{
    const size_t length = strlen(source);
    memmove(destination, source, length + 1);
    // The source is a quoted path: closing the quote at its last "/" quotes the parent. Without a
    // "/" there is no parent to cut back to, and the copy stays as it is.
    for (size_t i = length; i > 0; --i) {
        if (destination[i - 1] == '/') {
            destination[i - 1] = '\'';
            destination[i] = '\0';
            return;
        }
    }
}

} // extern "C"
