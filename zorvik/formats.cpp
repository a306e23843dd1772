#include "zorvik/formats.hpp"

#include <archive.h>
#include <array>
#include <glib.h>

namespace zorvik {

namespace {

// Two-part extensions before ".tar", so that "x.tar.gz" is not taken for a plain tar.
constexpr std::array<WriteFormat, 9> formats{{
    {".tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP, nullptr},
    {".tgz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP, nullptr},
    {".tar.bz2", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_BZIP2, nullptr},
    {".tar.xz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_XZ, nullptr},
    {".tar.zst", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_ZSTD, nullptr},
    {".tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, nullptr},
    {".zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, nullptr},
    {".7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, nullptr},
    {".rar", 0, ARCHIVE_FILTER_NONE, nullptr},
}};

bool ends_with_nocase(std::string_view s, std::string_view suffix)
{
    return s.size() > suffix.size() &&
        g_ascii_strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

} // namespace

const WriteFormat *write_format_for(std::string_view archive_name)
{
    for (const WriteFormat &f : formats)
        if (ends_with_nocase(archive_name, f.extension))
            return &f;
    return nullptr;
}

std::span<const WriteFormat> write_formats()
{
    return formats;
}

const std::string &writable_extensions()
{
    static const std::string list = [] {
        std::string out;
        for (const WriteFormat &f : formats)
            out += (out.empty() ? "" : ", ") + std::string(f.extension);
        return out;
    }();
    return list;
}

} // namespace zorvik
