// What an archive declares up front, before a byte of its files is read: how much its files hold,
// in a zip's central directory or a 7z's header, for the check of free room before extraction;
// and a zip's names as its directory holds them, where the library reads none.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zorvik {

// One record of a zip's central directory; a view of it while the directory is read.
template <class Name>
struct ZipRecordOf {
    uint64_t offset; // of its local header, from where the zip begins
    uint64_t size;   // uncompressed
    mode_t mode;     // where it was made on Unix, else 0
    Name name;       // its bytes, as the directory holds them
};
using ZipRecord = ZipRecordOf<std::string>;
using ZipRecordView = ZipRecordOf<std::string_view>;

// Gives `each` the records of the zip open as `fd`, of `file_size` bytes, in the directory's order,
// one at a time, the name valid only during the call; false when there is no directory at its
// end, or one not as simple as that (then libarchive is asked), and what `each` heard until then
// does not count.
bool each_zip_record(int fd, uint64_t file_size, const std::function<void(const ZipRecordView &)> &each);

// The same records, kept; nothing where each_zip_record() gives false.
std::optional<std::vector<ZipRecord>> zip_records(int fd, uint64_t file_size);

// The sum of the sizes of the archive's files (those in `selection`, when it is not empty), or
// nothing when the archive does not say it up front or cannot be read so (a password, 7-Zip).
std::optional<uint64_t> declared_size(const std::string &archive, const std::vector<std::string> &selection);

} // namespace zorvik
