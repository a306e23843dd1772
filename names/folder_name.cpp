#include "names/folder_name.hpp"

#include <cstring>

#include <glib.h>

namespace {

constexpr char tar_suffix[] = ".tar";
constexpr std::size_t tar_length = sizeof tar_suffix - 1;

// Offset of the last case-blind occurrence of extension that leaves something before it, or 0.
std::size_t last_occurrence_ignoring_case(const char *name, std::size_t length, const char *extension)
{
    const std::size_t ext_length = extension != nullptr ? std::strlen(extension) : 0;
    if (ext_length == 0 || ext_length >= length)
        return 0;
    for (std::size_t at = length - ext_length; at > 0; --at) {
        if (g_ascii_strncasecmp(name + at, extension, ext_length) == 0)
            return at;
    }
    return 0;
}

} // namespace

char *zv::fallback_folder_name(const char *name, const char *extension)
{
    if (name == nullptr || *name == '\0')
        return nullptr;
    const std::size_t length = std::strlen(name);
    if (const std::size_t at = last_occurrence_ignoring_case(name, length, extension); at > 0)
        return g_strndup(name, at);

    // Types whose rows carry another spelling of the suffix (".tgz" for ".tar.gz", ".gz" for a tar
    // that the host calls gtar) still end in a suffix of their own; a leading dot is part of the name.
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr || dot == name)
        return g_strdup(name);
    std::size_t keep = std::size_t(dot - name);
    if (keep > tar_length && g_ascii_strncasecmp(name + keep - tar_length, tar_suffix, tar_length) == 0)
        keep -= tar_length;
    return g_strndup(name, keep);
}
