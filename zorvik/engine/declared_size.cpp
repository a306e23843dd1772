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

bool read_at(int fd, std::vector<unsigned char> &buf, uint64_t at, size_t size)
{
    buf.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, buf.data() + done, size - done, off_t(at + done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

// Read here: libarchive would make an entry of every record first, which for tens of thousands of
// files costs a tenth of the extraction.
bool each_zip_record(int fd, uint64_t file_size, const std::function<void(const ZipRecordView &)> &each)
{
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
    uint64_t records = le(&buf[end + 10], 2);
    uint64_t cd_size = le(&buf[end + 12], 4);
    uint64_t cd_from_end = end_at; // the directory ends where the end record (or zip64's) begins
    if (records == 0xFFFF || cd_size == 0xFFFFFFFF || le(&buf[end + 16], 4) == 0xFFFFFFFF) {
        // zip64: its end record lies right before the locator, which lies right before the end record.
        // It is found there, not at the offset the locator gives, which a zip behind a program
        // (self-extracting) counts from where the zip begins.
        std::vector<unsigned char> record;
        if (end_at < 20 + 56 || !read_at(fd, record, end_at - 20 - 56, 56) ||
            std::memcmp(record.data(), "PK\x06\x06", 4) != 0)
            return false;
        records = le(&record[32], 8);
        cd_size = le(&record[40], 8);
        cd_from_end = end_at - 20 - 56;
    }
    // A directory larger than any real one (200,000 entries take about 20 MB) is left to libarchive
    // rather than read into memory whole on the word of the archive.
    if (cd_size > cd_from_end || cd_size > (uint64_t(1) << 28))
        return false;
    std::vector<unsigned char> cd;
    if (!read_at(fd, cd, cd_from_end - cd_size, size_t(cd_size)))
        return false;
    size_t at = 0;
    for (uint64_t r = 0; r < records; ++r) {
        if (at + 46 > cd.size() || std::memcmp(&cd[at], "PK\x01\x02", 4) != 0)
            return false;
        uint64_t size = le(&cd[at + 24], 4);
        uint64_t offset = le(&cd[at + 42], 4);
        uint64_t packed = le(&cd[at + 20], 4);
        const size_t name = le(&cd[at + 28], 2), extra = le(&cd[at + 30], 2), comment = le(&cd[at + 32], 2);
        if (at + 46 + name + extra + comment > cd.size())
            return false;
        if (size == 0xFFFFFFFF || packed == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
            // The zip64 extra field (0x0001) holds the values that did not fit, in this order.
            bool found = false;
            for (size_t e = at + 46 + name; e + 4 <= at + 46 + name + extra;) {
                const size_t length = le(&cd[e + 2], 2);
                if (le(&cd[e], 2) == 0x0001 && e + 4 + length <= at + 46 + name + extra) {
                    size_t field = e + 4;
                    const size_t fields_end = e + 4 + length;
                    for (uint64_t *value : {&size, &packed, &offset}) {
                        if (*value != 0xFFFFFFFF)
                            continue;
                        if (field + 8 > fields_end)
                            return false;
                        *value = le(&cd[field], 8);
                        field += 8;
                    }
                    found = true;
                    break;
                }
                e += 4 + length;
            }
            if (!found)
                return false;
        }
        // Made on Unix, the record says what the entry is.
        const bool unix_made = cd[at + 5] == 3;
        const mode_t mode = unix_made ? mode_t(le(&cd[at + 38], 4) >> 16) : 0;
        each({offset, size, mode, std::string_view(reinterpret_cast<const char *>(&cd[at + 46]), name)});
        at += 46 + name + extra + comment;
    }
    return true;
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
