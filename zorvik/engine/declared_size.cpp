#include "zorvik/engine/declared_size.hpp"

#include <algorithm>
#include <archive_entry.h>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvik/infra/job.hpp"
#include "zorvik/engine/listing.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/engine/reader.hpp"
#include "zorvik/engine/volumes.hpp"

namespace zorvik {

namespace {

uint64_t le(const unsigned char *p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

bool read_into(int fd, unsigned char *p, uint64_t at, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, p + done, size - done, off_t(at + done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool read_at(int fd, std::vector<unsigned char> &buf, uint64_t at, size_t size)
{
    buf.resize(size);
    return read_into(fd, buf.data(), at, size);
}

} // namespace

// Read here: libarchive would make an entry of every record first, which for tens of thousands of
// files costs a tenth of the extraction.
bool ZipDirectory::open(int fd, uint64_t file_size)
{
    fd_ = fd;
    given_ = consumed_ = 0;
    at_ = end_ = 0;
    window_from_ = 0;
    // The end record lies in the last 22 bytes and a comment of up to 65,535.
    const uint64_t tail = std::min<uint64_t>(file_size, 22 + 65535);
    std::vector<unsigned char> buf;
    if (tail < 22 || !read_at(fd, buf, file_size - tail, size_t(tail)))
        return false;
    size_t end = std::string::npos;
    for (size_t i = size_t(tail) - 22 + 1; i-- > 0;)
        if (std::memcmp(buf.data() + i, "PK\x05\x06", 4) == 0 && i + 22 + le(&buf[i + 20], 2) == tail) {
            end = i;
            break;
        }
    if (end == std::string::npos)
        return false;
    const uint64_t end_at = file_size - tail + end;
    records_ = le(&buf[end + 10], 2);
    size_ = le(&buf[end + 12], 4);
    declared_start_ = le(&buf[end + 16], 4);
    one_disk_ = le(&buf[end + 4], 2) == 0 && le(&buf[end + 6], 2) == 0 && le(&buf[end + 8], 2) == records_;
    uint64_t cd_from_end = end_at; // the directory ends where the end record (or zip64's) begins
    if (records_ == 0xFFFF || size_ == 0xFFFFFFFF || declared_start_ == 0xFFFFFFFF) {
        // zip64: its end record lies right before the locator, which lies right before the end record.
        // It is found there, not at the offset the locator gives, which a zip behind a program
        // (self-extracting) counts from where the zip begins.
        std::vector<unsigned char> record;
        if (end_at < 20 + 56 || !read_at(fd, record, end_at - 20 - 56, 56 + 20) ||
            std::memcmp(record.data(), "PK\x06\x06", 4) != 0)
            return false;
        records_ = le(&record[32], 8);
        size_ = le(&record[40], 8);
        declared_start_ = le(&record[48], 8);
        one_disk_ = std::memcmp(&record[56], "PK\x06\x07", 4) == 0 && le(&record[16], 4) == 0 &&
            le(&record[20], 4) == 0 && le(&record[24], 8) == records_ && le(&record[60], 4) == 0 &&
            le(&record[72], 4) == 1;
        cd_from_end = end_at - 20 - 56;
    }
    if (size_ > cd_from_end)
        return false;
    start_ = cd_from_end - size_;
    return true;
}

// Makes `need` bytes from the next record on readable in the window.
bool ZipDirectory::fill(size_t need)
{
    if (end_ - at_ >= need)
        return true;
    // The largest record (three fields of 65,535 bytes and its fixed part) fits, with room to read ahead.
    constexpr size_t window = 256 << 10;
    if (window_.size() < window)
        window_.resize(window);
    std::memmove(window_.data(), window_.data() + at_, end_ - at_);
    window_from_ += at_;
    end_ -= at_;
    at_ = 0;
    const uint64_t left = size_ - (window_from_ + end_);
    const size_t more = size_t(std::min<uint64_t>(left, window - end_));
    if (more > 0 && !read_into(fd_, window_.data() + end_, start_ + window_from_ + end_, more))
        return false;
    end_ += more;
    return end_ >= need;
}

bool ZipDirectory::next(Record &r)
{
    if (given_ == records_ || !fill(46))
        return false;
    const unsigned char *p = window_.data() + at_;
    if (std::memcmp(p, "PK\x01\x02", 4) != 0)
        return false;
    const size_t name = le(p + 28, 2), extra = le(p + 30, 2), comment = le(p + 32, 2);
    if (!fill(46 + name + extra + comment))
        return false;
    p = window_.data() + at_;
    r.made_by = uint16_t(le(p + 4, 2));
    r.flags = uint16_t(le(p + 8, 2));
    r.method = uint16_t(le(p + 10, 2));
    r.dos_time = uint16_t(le(p + 12, 2));
    r.dos_date = uint16_t(le(p + 14, 2));
    r.crc = uint32_t(le(p + 16, 4));
    r.packed = le(p + 20, 4);
    r.size = le(p + 24, 4);
    r.disk = uint32_t(le(p + 34, 2));
    r.external = uint32_t(le(p + 38, 4));
    r.offset = le(p + 42, 4);
    r.name = std::string_view(reinterpret_cast<const char *>(p + 46), name);
    r.extra = std::string_view(reinterpret_cast<const char *>(p + 46 + name), extra);
    if (r.size == 0xFFFFFFFF || r.packed == 0xFFFFFFFF || r.offset == 0xFFFFFFFF || r.disk == 0xFFFF) {
        // The zip64 extra field (0x0001) holds the values that did not fit, in this order.
        bool found = false;
        const unsigned char *x = p + 46 + name, *x_end = x + extra;
        for (const unsigned char *e = x; e + 4 <= x_end;) {
            const size_t length = le(e + 2, 2);
            if (le(e, 2) == 0x0001 && e + 4 + length <= x_end) {
                const unsigned char *field = e + 4, *fields_end = e + 4 + length;
                for (uint64_t *value : {&r.size, &r.packed, &r.offset}) {
                    if (*value != 0xFFFFFFFF)
                        continue;
                    if (field + 8 > fields_end)
                        return false;
                    *value = le(field, 8);
                    field += 8;
                }
                if (r.disk == 0xFFFF) {
                    if (field + 4 > fields_end)
                        return false;
                    r.disk = uint32_t(le(field, 4));
                }
                found = true;
                break;
            }
            e += 4 + length;
        }
        if (!found)
            return false;
    }
    at_ += 46 + name + extra + comment;
    consumed_ += 46 + name + extra + comment;
    ++given_;
    return true;
}

bool each_zip_record(int fd, uint64_t file_size, const std::function<void(const ZipRecordView &)> &each)
{
    ZipDirectory directory;
    if (!directory.open(fd, file_size))
        return false;
    ZipDirectory::Record r;
    while (directory.next(r)) {
        // Made on Unix, the record says what the entry is.
        const bool unix_made = r.made_by >> 8 == 3;
        const mode_t mode = unix_made ? mode_t(r.external >> 16) : 0;
        each({r.offset, r.size, mode, r.name});
    }
    return directory.all_read();
}

std::optional<std::vector<ZipRecord>> zip_records(int fd, uint64_t file_size)
{
    std::vector<ZipRecord> all;
    if (!each_zip_record(fd, file_size, [&](const ZipRecordView &r) {
            all.push_back({r.offset, r.size, r.mode, std::string(r.name)});
        }))
        return std::nullopt;
    return all;
}

namespace {

std::optional<uint64_t> zip_size(int fd, uint64_t file_size)
{
    // Summed as the directory is read: nothing of a record is kept.
    uint64_t total = 0;
    const bool read = each_zip_record(fd, file_size, [&](const ZipRecordView &r) {
        // A link's or a folder's size is no file's.
        if ((r.mode & S_IFMT) == 0 || S_ISREG(r.mode))
            total = r.size > UINT64_MAX - total ? UINT64_MAX : total + r.size;
    });
    if (!read)
        return std::nullopt;
    return total;
}

} // namespace

std::optional<uint64_t> declared_size(const std::string &archive, const std::vector<std::string> &selection)
{
    unique_fd fd = adopt_fd(open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    unsigned char head[6] = {};
    struct stat st;
    if (!fd || fstat(fd_of(fd), &st) != 0 || pread(fd_of(fd), head, sizeof head, 0) != ssize_t(sizeof head))
        return std::nullopt;
    static const unsigned char seven_zip[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    const bool zip = head[0] == 'P' && head[1] == 'K' && (head[2] == 3 || head[2] == 7) &&
        head[3] == head[2] + 1;
    if (!zip && std::memcmp(head, seven_zip, 6) != 0)
        return std::nullopt;
    try {
        // A set of volumes is read whole by libarchive; a missing volume is the run's to report.
        const bool one_file = volume_set(archive).paths.size() <= 1;
        if (zip && one_file && selection.empty())
            if (auto size = zip_size(fd_of(fd), uint64_t(st.st_size)))
                return size;
        Job look; // asks nobody: a password is asked once, by the run
        ArchiveInput in(archive, look);
        uint64_t total = 0;
        while (archive_entry *e = in.next()) {
            const char *name = archive_entry_pathname(e);
            if (archive_entry_filetype(e) == AE_IFREG && archive_entry_size_is_set(e) &&
                archive_entry_size(e) > 0 && (selection.empty() || (name && in_selection(selection, name))))
                total += uint64_t(archive_entry_size(e));
        }
        return total;
    } catch (const Failure &) {
        return std::nullopt;
    }
}

} // namespace zorvik
