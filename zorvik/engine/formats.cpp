#include "zorvik/engine/formats.hpp"

#include <algorithm>
#include <archive.h>
#include <array>
#include <glib.h>

#include "zorvik/infra/cpus.hpp"
#include "zorvik/infra/paths.hpp"

namespace zorvik {

namespace {

// 7z: LZMA2, normally at level 1. libarchive's 7z writer runs on one thread whatever the level,
// and its default (LZMA at level 6) made about 2 MB/s; level 1 is 3 times as fast on photos and 17
// times on text, for text archives up to two thirds larger (bench/README.md). Level 0 is faster
// still, and 9 the smallest.
constexpr const char *sevenzip_options = "7zip:compression=lzma2";

// Two-part extensions before ".tar", so that "x.tar.gz" is not taken for a plain tar. Only zip can
// carry a password here: libarchive writes neither encrypted 7z nor encrypted tar.
// The levels: the compressor's own default is "normal" (zstd 3, xz 6, deflate 6, bzip2 9); the
// rar tool's are its -m switches.
constexpr std::array<WriteFormat, 9> formats{{
    {".tar.gz",
     ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
     ARCHIVE_FILTER_GZIP,
     nullptr,
     nullptr,
     3,
     false,
     nullptr,
     {1, 6, 9},
     false},
    {".tgz",
     ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
     ARCHIVE_FILTER_GZIP,
     nullptr,
     nullptr,
     0,
     false,
     nullptr,
     {1, 6, 9},
     false},
    {".tar.bz2",
     ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
     ARCHIVE_FILTER_BZIP2,
     nullptr,
     nullptr,
     0,
     false,
     "bzip2:compression-level",
     {1, 9, 9},
     false},
    {".tar.xz",
     ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
     ARCHIVE_FILTER_XZ,
     nullptr,
     nullptr,
     4,
     false,
     nullptr,
     {1, 6, 9},
     false},
    {".tar.zst",
     ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
     ARCHIVE_FILTER_ZSTD,
     nullptr,
     "zstd:threads",
     5,
     false,
     "zstd:compression-level",
     {1, 3, 19},
     false},
    {".tar",
     ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
     ARCHIVE_FILTER_NONE,
     nullptr,
     nullptr,
     0,
     false,
     nullptr,
     {0, 0, 0},
     false},
    {".zip",
     ARCHIVE_FORMAT_ZIP,
     ARCHIVE_FILTER_NONE,
     nullptr,
     nullptr,
     1,
     true,
     "zip:compression-level",
     {1, 6, 9},
     true},
    {".7z",
     ARCHIVE_FORMAT_7ZIP,
     ARCHIVE_FILTER_NONE,
     sevenzip_options,
     nullptr,
     2,
     false,
     "7zip:compression-level",
     {0, 1, 9},
     true},
    {".rar", 0, ARCHIVE_FILTER_NONE, nullptr, nullptr, 0, false, nullptr, {1, 3, 5}, false},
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

std::string write_options(const WriteFormat &format, Level level)
{
    std::string options = format.options ? format.options : "";
    auto add = [&](const char *option, int value) {
        if (!options.empty())
            options += ',';
        options += std::string(option) + "=" + std::to_string(value);
    };
    if (format.threads_option)
        add(format.threads_option, int(allowed_cpus()));
    if (format.level_option)
        add(format.level_option, format.level(level));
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
