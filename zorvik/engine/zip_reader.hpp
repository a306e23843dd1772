// A plain zip file read by zorvik itself: its central directory one record at a time, each entry's
// data through its local header. libarchive's reader of zip files makes and keeps an entry of every
// record before it gives the first one (29 MB for 200,000 entries), and its reader of local headers
// alone loses modes and links. The entries come out as libarchive gives them: names, kinds, modes,
// times, link targets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zorvik/engine/declared_size.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/infra/own_archive.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/own_zlib.hpp"

namespace zorvik {

class ZipReader {
public:
    // The zip at `path`, when this reader reads it surely: one file, no encryption, only stored and
    // deflated entries, a directory where its end record says with local headers in its order and
    // before it. Nothing otherwise, before any entry was given: libarchive reads it then.
    static std::unique_ptr<ZipReader> open(const std::string &path, const std::string &shown, Job &job);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // As ArchiveInput's (zorvik/engine/reader.hpp); the names as libarchive gives them, before a
    // code page is applied. Damage found on the way (a local header that does not match its
    // record, data past the directory, a bad CRC or size, a cut file) throws Failure.
    archive_entry *next();
    bool read_block(const void **data, size_t *size, int64_t *offset);
    // How far into the file the reading is.
    uint64_t position() const { return position_; }

private:
    ZipReader(unique_fd fd, uint64_t file_size, const std::string &shown, Job &job);
    void read_local_header();
    // Up to `size` bytes of the entry's packed data, at least one; Failure at the file's end.
    size_t read_packed(unsigned char *to, size_t size);
    // The whole of the current entry's data; for links and the entries that fit a bounded buffer.
    void read_whole();
    bool end_of_data();
    [[noreturn]] void damaged(const std::string &detail) const;
    [[noreturn]] void unreadable(const std::string &detail) const;

    unique_fd fd_;
    uint64_t file_size_;
    std::string shown_;
    Job &job_;
    ZipDirectory directory_;
    ZipDirectory::Record record_;
    std::string name_; // the record's, as the archive holds it
    archive_entry_ptr entry_;
    uint64_t position_ = 0;
    bool utf8_ = false;

    // The current entry's data.
    uint64_t data_at_ = 0;     // where its packed data are, then the next of them
    uint64_t packed_left_ = 0; // still to read
    uint64_t unpacked_ = 0;    // given so far
    uint32_t crc_ = 0;
    bool in_data_ = false;
    bool whole_ = false; // decoded at once, given as one block
    std::vector<unsigned char> in_, out_;
    std::unique_ptr<Inflater> inflate_;
    bool inflating_ = false;
    // The last DOS time converted, as most entries of a zip share their date and time.
    uint32_t dos_key_ = 0;
    time_t dos_value_ = 0;
    bool dos_known_ = false;
};

} // namespace zorvik
