// The archive formats that can be written, chosen by the archive's name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// How hard the compressor works: the compress dialog's choice.
enum class Level { fastest, normal, smallest };

// The level of the 7z archives made here at the normal level, by 7zz or by libarchive's writer
// (LZMA2 either way).
inline constexpr int sevenzip_level = 1;

struct WriteFormat {
    const char *extension;
    int format;                 // ARCHIVE_FORMAT_*, or 0 for archives made by the rar tool
    int filter;                 // ARCHIVE_FILTER_*
    const char *options;        // libarchive write options, or nullptr
    const char *threads_option; // the compressor's option for its number of threads, or nullptr
    int dialog_place;           // where the --add dialog lists it, from 1; 0: not listed
    bool takes_password;        // its entries can be protected by a password
    // The compressor's option for its level (nullptr: our own gzip, or the rar tool's -m), and the
    // level for each Level; all 0: nothing is compressed, and there is no level to choose.
    const char *level_option;
    int levels[3];
    // Whether it can be written as a set of volumes ("x.7z.001", "x.7z.002"...) that 7-Zip and
    // this program read back as one archive.
    bool splits;

    bool takes_level() const { return levels[2] != 0; }
    int level(Level l) const { return levels[int(l)]; }
};

// The row whose extension ends the name (letter case ignored), or nullptr.
const WriteFormat *write_format_for(std::string_view archive_name);

// Every format that can be written, in the order a name is matched against them.
std::span<const WriteFormat> write_formats();

// ".zip, .7z, .tar, ...": for the message about an unsupported name, from write_formats().
const std::string &writable_extensions();

// The libarchive write options of a format at `level`, its compressor's threads set to the
// allowed cores.
std::string write_options(const WriteFormat &format, Level level = Level::normal);

// zip and 7z store names as Unicode, so a name that is not UTF-8 cannot go into them as it is:
// zip marks every other name as UTF-8, which no reader then takes, and 7z turns its bytes into
// U+FFFD. tar keeps a name's bytes whatever they are.
bool keeps_only_utf8_names(const WriteFormat &format);

// The formats the --add dialog offers, in its order.
std::vector<const WriteFormat *> add_dialog_formats();

} // namespace zorvik
