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

// A zip's central directory, read one record at a time through a window of bounded size: a
// directory of 200,000 entries takes some 20 MB, which need not all be in memory at once.
class ZipDirectory {
public:
    // All that a record says, its name and extra fields valid until the next call of next().
    struct Record {
        uint16_t made_by = 0; // its high byte: the system it was made on (3: Unix)
        uint16_t flags = 0;
        uint16_t method = 0;
        uint16_t dos_time = 0, dos_date = 0;
        uint32_t crc = 0;
        uint32_t external = 0; // attributes
        uint32_t disk = 0;     // where its local header is, of a spanned zip
        uint64_t packed = 0, size = 0, offset = 0;
        std::string_view name, extra;
    };

    // Finds the directory of the zip open as `fd`, of `file_size` bytes: false when there is none
    // at its end, or one not as simple as that (then libarchive is asked).
    bool open(int fd, uint64_t file_size);
    // The next record; false at the end or at a record that cannot be read (see complete()).
    bool next(Record &r);
    // Every record was read; and they filled the directory exactly.
    bool all_read() const { return given_ == records_; }
    bool exact() const { return all_read() && consumed_ == size_; }

    uint64_t records() const { return records_; }
    // Where the directory begins, as found from its end; and whether the end record says the
    // same (it does not where a program stands before the zip and its offsets count from after it).
    uint64_t start() const { return start_; }
    bool where_declared() const { return declared_start_ == start_; }
    // The end record speaks of one disk only.
    bool one_disk() const { return one_disk_; }

private:
    bool fill(size_t need);

    int fd_ = -1;
    uint64_t records_ = 0, size_ = 0, start_ = 0, declared_start_ = 0;
    bool one_disk_ = false;
    uint64_t given_ = 0;
    uint64_t consumed_ = 0; // of the directory, by the records given
    std::vector<unsigned char> window_;
    size_t at_ = 0, end_ = 0;  // of the window: the next record, what was read into it
    uint64_t window_from_ = 0; // where in the directory the window begins
};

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
