#include "names/extract_name.hpp"

#include <cstring>

#include <glib.h>

#include "common/process_state.hpp"
#include "common/trace.hpp"

char *zv::strip_extension(const char *name, const char *extension, bool trace)
{
    if (extension == nullptr)
        return nullptr;
    // Callers recognise "no extension" by this address, and never write through it.
    char *const none = const_cast<char *>(zv::no_extension);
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

void zv::quoted_parent(const char *source, char *destination)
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
