// The archive formats that can be written, chosen by the archive's name.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zorvik {

struct WriteFormat {
    const char *extension;
    int format;          // ARCHIVE_FORMAT_*, or 0 for archives made by the rar tool
    int filter;          // ARCHIVE_FILTER_*
    const char *options; // libarchive write options, or nullptr
};

// The row whose extension ends the name (letter case ignored), or nullptr.
const WriteFormat *write_format_for(std::string_view archive_name);

// Every format that can be written, in the order a name is matched against them.
std::span<const WriteFormat> write_formats();

// ".zip, .7z, .tar, ...": for the message about an unsupported name, from write_formats().
const std::string &writable_extensions();

} // namespace zorvik
