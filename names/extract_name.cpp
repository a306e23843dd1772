#include "names/extract_name.h"

#include <cstdio>
#include <cstring>

#include "menu/archive_types.h"
#include "module/module.h"

extern "C" {

char *name_after_cute = nullptr;
const char name_empty_text[] = "";

char *get_file_name_no_dail(const char *name)
{
    if (file_type == nullptr)
        return nullptr;
    // Callers recognise "no extension" by this address, and never write through it.
    char *const none = const_cast<char *>(name_empty_text);
    if (name == nullptr)
        return none;

    if (DEBUG) {
        puts("...source...not...null");
        printf("...source=%s\n", name);
        printf("...file_type=%s\n", file_type);
    }
    const char *found = g_strrstr(name, file_type);
    if (found == nullptr)
        return none;

    // Everything from the last occurrence on goes: "report.zip.part" extracts into "report".
    char *result = g_strndup(name, gsize(found - name));
    if (DEBUG) {
        puts("...find...not...null");
        printf(".......return....%s\n", result);
    }
    return result;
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

void store_name_after_cute(char *value)
{
    char *previous = name_after_cute;
    name_after_cute = value;
    // Storing the value already held hands over nothing, so there is nothing to release.
    if (previous != nullptr && previous != name_empty_text && previous != value)
        g_free(previous);
}

} // extern "C"
