#include "zorvik/formats.hpp"

#include <algorithm>
#include <archive.h>
#include <array>
#include <glib.h>

#include "zorvik/cpus.hpp"
#include "zorvik/paths.hpp"

namespace zorvik {

namespace {

// 7z: LZMA2 at its fastest level. libarchive's 7z writer runs on one thread whatever the level,
// and its default (LZMA at level 6) made about 2 MB/s; level 1 is 3 times as fast on photos and 17
// times on text, for text archives up to two thirds larger (bench/README.md).
constexpr const char *sevenzip_options = "7zip:compression=lzma2,7zip:compression-level=1";
static_assert(sevenzip_level == 1, "the options above say the level");

// Two-part extensions before ".tar", so that "x.tar.gz" is not taken for a plain tar. Only zip can
// carry a password here: libarchive writes neither encrypted 7z nor encrypted tar.
constexpr std::array<WriteFormat, 9> formats{{
    {".tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP, nullptr, nullptr, 3, false},
    {".tgz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP, nullptr, nullptr, 0, false},
    {".tar.bz2", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_BZIP2, nullptr, nullptr, 0, false},
    {".tar.xz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_XZ, nullptr, nullptr, 4, false},
    {".tar.zst", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_ZSTD, nullptr, "zstd:threads", 5, false},
    {".tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, nullptr, nullptr, 0, false},
    {".zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, nullptr, nullptr, 1, true},
    {".7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, sevenzip_options, nullptr, 2, false},
    {".rar", 0, ARCHIVE_FILTER_NONE, nullptr, nullptr, 0, false},
}};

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

std::string write_options(const WriteFormat &format)
{
    std::string options = format.options ? format.options : "";
    if (format.threads_option) {
        if (!options.empty())
            options += ',';
        options += std::string(format.threads_option) + "=" + std::to_string(allowed_cpus());
    }
    return options;
}

bool keeps_only_utf8_names(const WriteFormat &format)
{
    return format.format == ARCHIVE_FORMAT_ZIP || format.format == ARCHIVE_FORMAT_7ZIP;
}

std::vector<const WriteFormat *> add_dialog_formats()
{
    std::vector<const WriteFormat *> offered;
    for (const WriteFormat &f : formats)
        if (f.dialog_place > 0)
            offered.push_back(&f);
    std::sort(offered.begin(), offered.end(),
              [](const WriteFormat *a, const WriteFormat *b) { return a->dialog_place < b->dialog_place; });
    return offered;
}

} // namespace zorvik
