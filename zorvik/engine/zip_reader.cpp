#include "zorvik/engine/zip_reader.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glib.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include "zorvik/engine/name_encoding.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik {

namespace {

constexpr uint16_t flag_encrypted = 0x0001, flag_length_at_end = 0x0008, flag_strong_encryption = 0x0040,
                   flag_utf8 = 0x0800, flag_masked_headers = 0x2000;
constexpr uint16_t stored = 0, deflated = 8;
constexpr size_t local_header_size = 30;
// The longest link target libarchive takes.
constexpr uint64_t largest_link = 64 * 1024;
// Stored data are copied in blocks of this size: fewer reads (photos: 0.11 s against 0.13 s in
// blocks of 128 KiB).
constexpr size_t stored_block_size = 1 << 20;
// Deflated data are read and decoded in blocks of this size: each block decoded waits in the queue
// of the thread that writes the files, where larger ones only hold more memory.
constexpr size_t block_size = 256 << 10;
// An entry whose data fit this is decoded at once by libdeflate, faster than zlib's streaming
// inflate; a larger one streams through zlib in blocks.
constexpr uint64_t largest_whole = 4 << 20;

uint64_t le(const unsigned char *p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Calls `each(id, data)` for every field of a zip's extra data; false when one runs past its end.
template <class Each>
bool each_extra(std::string_view extra, Each each)
{
    const auto *p = reinterpret_cast<const unsigned char *>(extra.data());
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const size_t id = le(p + at, 2), length = le(p + at + 2, 2);
        at += 4;
        if (at + length > extra.size())
            return false;
        each(id, p + at, length);
        at += length;
    }
    return true;
}

// The mode that a record's attributes give, as libarchive reads them: Unix's own, or a folder and
// a read-only bit from DOS.
mode_t mode_of(unsigned system, uint32_t external)
{
    if (system == 3)
        return mode_t(external >> 16);
    if (system != 0)
        return 0;
    mode_t mode = (external & 0x10) ? (AE_IFDIR | 0775) : (AE_IFREG | 0664);
    if (external & 0x01)
        mode &= ~mode_t(0222);
    return mode;
}

bool ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// What libarchive makes of a name marked UTF-8: its combining marks composed with the letters
// before them. NFC also puts other characters in the place of a few (Ångström's sign, some CJK
// ideographs), which libarchive keeps: a name of them goes to libarchive, see plain().
std::string composed(std::string_view raw)
{
    if (ascii(raw))
        return std::string(raw);
    zv::gstr nfc(g_utf8_normalize(raw.data(), gssize(raw.size()), G_NORMALIZE_NFC));
    return nfc ? std::string(nfc.get()) : std::string(raw);
}

// A name marked UTF-8 that libarchive and composed() give alike: one already composed (or not
// UTF-8 at all, which neither gives).
bool composed_alike(std::string_view raw)
{
    if (ascii(raw) || !is_utf8(raw))
        return true;
    zv::gstr nfc(g_utf8_normalize(raw.data(), gssize(raw.size()), G_NORMALIZE_NFC));
    return nfc && std::string_view(nfc.get()) == raw;
}

// Whether a record is one that this reader reads as surely as libarchive.
bool plain(const ZipDirectory::Record &r)
{
    if (r.disk != 0 || (r.flags & (flag_encrypted | flag_strong_encryption | flag_masked_headers)) != 0 ||
        (r.method != stored && r.method != deflated) || (r.method == stored && r.packed != r.size))
        return false;
    // libarchive refuses a link of a longer target; it says so itself.
    const mode_t type = mode_of(r.made_by >> 8, r.external) & AE_IFMT;
    if (type == AE_IFLNK && (r.packed > largest_link || r.size > largest_link))
        return false;
    if ((r.flags & flag_utf8) && !composed_alike(r.name))
        return false;
    return each_extra(r.extra, [](size_t, const unsigned char *, size_t) {});
}

} // namespace

ZipReader::ZipReader(unique_fd fd, uint64_t file_size, const std::string &shown, Job &job)
    : fd_(std::move(fd)), file_size_(file_size), shown_(shown), job_(job), entry_(archive_entry_new())
{
    if (!entry_)
        throw Failure(_("Out of memory."));
}

ZipReader::~ZipReader() = default;

std::unique_ptr<ZipReader> ZipReader::open(const std::string &path, const std::string &shown, Job &job)
{
    unique_fd fd = adopt_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    unsigned char head[4] = {};
    if (!fd || fstat(fd_of(fd), &st) != 0 || !S_ISREG(st.st_mode) ||
        pread(fd_of(fd), head, sizeof head, 0) != ssize_t(sizeof head) ||
        std::memcmp(head, "PK\x03\x04", 4) != 0)
        return nullptr;
    // The whole directory is looked at before the first entry is given: whatever is odd in it
    // leaves the archive to libarchive, as if this reader had never looked.
    ZipDirectory directory;
    const uint64_t size = uint64_t(st.st_size);
    if (!directory.open(fd_of(fd), size) || !directory.one_disk() || !directory.where_declared() ||
        directory.records() == 0)
        return nullptr;
    ZipDirectory::Record r;
    uint64_t previous = 0;
    for (uint64_t n = 0; directory.next(r); ++n) {
        if ((n % 4096) == 0)
            job.check_cancel();
        // libarchive gives the entries in the order of their local headers, which this reader
        // follows only where the directory has that order.
        if ((n > 0 && r.offset <= previous) || r.offset > directory.start() ||
            directory.start() - r.offset < local_header_size || !plain(r))
            return nullptr;
        previous = r.offset;
    }
    if (!directory.exact())
        return nullptr;
    std::unique_ptr<ZipReader> reader(new ZipReader(std::move(fd), size, shown, job));
    if (!reader->directory_.open(fd_of(reader->fd_), size))
        return nullptr;
    return reader;
}

void ZipReader::damaged(const std::string &detail) const
{
    throw Failure(with_library_detail(say(_("\"%s\" is damaged."), shown_), detail.c_str()));
}

void ZipReader::unreadable(const std::string &detail) const
{
    const char *name = archive_entry_pathname(entry_.get());
    // TRANSLATORS: %1$s is an entry, %2$s its archive.
    throw Failure(with_library_detail(name ? say(_("\"%1$s\" in \"%2$s\" cannot be read."), name, shown_)
                                           : say(_("\"%s\" cannot be read."), shown_),
                                      detail.c_str()));
}

archive_entry *ZipReader::next()
{
    job_.check_cancel();
    in_data_ = false;
    inflating_ = false;
    if (!directory_.next(record_)) {
        // The file changed since its directory was looked at.
        if (!directory_.all_read())
            damaged("its central directory changed while it was read");
        return nullptr;
    }
    read_local_header();
    return entry_.get();
}

void ZipReader::read_local_header()
{
    const ZipDirectory::Record &r = record_;
    name_.assign(r.name);
    unsigned char h[local_header_size];
    if (r.offset + local_header_size > file_size_ ||
        pread(fd_of(fd_), h, sizeof h, off_t(r.offset)) != ssize_t(sizeof h))
        damaged("truncated local file header of \"" + name_ + "\"");
    if (std::memcmp(h, "PK\x03\x04", 4) != 0)
        damaged("no local file header where the central directory puts \"" + name_ + "\"");
    const uint16_t flags = uint16_t(le(h + 6, 2)), method = uint16_t(le(h + 8, 2));
    const size_t name_length = le(h + 26, 2), extra_length = le(h + 28, 2);
    const uint64_t data_at = r.offset + local_header_size + name_length + extra_length;
    if (data_at > directory_.start() || directory_.start() - data_at < r.packed)
        damaged("the data of \"" + name_ + "\" run past the central directory");
    std::string local(name_length + extra_length, '\0');
    if (pread(fd_of(fd_), local.data(), local.size(), off_t(r.offset + local_header_size)) !=
        ssize_t(local.size()))
        damaged("truncated local file header of \"" + name_ + "\"");
    const std::string_view local_name(local.data(), name_length),
        extra(local.data() + name_length, extra_length);
    if (local_name != r.name || method != r.method ||
        (flags & (flag_encrypted | flag_strong_encryption)) !=
            (r.flags & (flag_encrypted | flag_strong_encryption)))
        damaged("the local file header of \"" + name_ + "\" does not match the central directory");

    // Its times, its owner and, where a writer put them there too, its attributes: libarchive
    // takes them from the local header, the mode from the directory.
    unsigned system = h[5];
    mode_t mode = mode_of(r.made_by >> 8, r.external);
    const uint32_t dos = uint32_t(le(h + 10, 4));
    if (!dos_known_ || dos != dos_key_) {
        std::tm t{};
        t.tm_year = int((dos >> 25) & 0x7f) + 80;
        t.tm_mon = int((dos >> 21) & 0x0f) - 1;
        t.tm_mday = int((dos >> 16) & 0x1f);
        t.tm_hour = int((dos >> 11) & 0x1f);
        t.tm_min = int((dos >> 5) & 0x3f);
        t.tm_sec = int((dos << 1) & 0x3e);
        t.tm_isdst = -1;
        dos_value_ = mktime(&t);
        dos_key_ = dos;
        dos_known_ = true;
    }
    time_t mtime = dos_value_, atime = 0, ctime = 0;
    int64_t uid = 0, gid = 0;
    uint64_t local_crc = le(h + 14, 4), local_packed = le(h + 18, 4), local_size = le(h + 22, 4);
    const bool ok = each_extra(extra, [&](size_t id, const unsigned char *p, size_t n) {
        switch (id) {
        case 0x0001: // zip64: the sizes that did not fit
            for (uint64_t *value : {&local_size, &local_packed}) {
                if (*value != 0xFFFFFFFF || n < 8)
                    continue;
                *value = le(p, 8);
                p += 8;
                n -= 8;
            }
            break;
        case 0x5455: { // extended timestamp
            if (n == 0)
                break;
            const unsigned which = p[0];
            size_t at = 1;
            for (auto [bit, value] : {std::pair{1u, &mtime}, {2u, &atime}, {4u, &ctime}}) {
                if (!(which & bit))
                    continue;
                if (at + 4 > n)
                    break;
                *value = time_t(le(p + at, 4));
                at += 4;
            }
            break;
        }
        case 0x5855: // Info-ZIP Unix, old
            if (n >= 8) {
                atime = time_t(le(p, 4));
                mtime = time_t(le(p + 4, 4));
            }
            if (n >= 12) {
                uid = int64_t(le(p + 8, 2));
                gid = int64_t(le(p + 10, 2));
            }
            break;
        case 0x7855: // Info-ZIP Unix, second
            if (n >= 2)
                uid = int64_t(le(p, 2));
            if (n >= 4)
                gid = int64_t(le(p + 2, 2));
            break;
        case 0x7875: { // Info-ZIP Unix, third
            if (n < 1 || p[0] != 1)
                break;
            size_t uid_size = 0;
            if (n >= 4) {
                uid_size = p[1];
                if (uid_size == 2)
                    uid = int64_t(le(p + 2, 2));
                else if (uid_size == 4 && n >= 6)
                    uid = int64_t(le(p + 2, 4));
            }
            if (n >= 2 + uid_size + 3) {
                const size_t gid_size = p[2 + uid_size];
                if (gid_size == 2)
                    gid = int64_t(le(p + 3 + uid_size, 2));
                else if (gid_size == 4 && n >= 2 + uid_size + 5)
                    gid = int64_t(le(p + 3 + uid_size, 4));
            }
            break;
        }
        case 0x6c78: { // the attributes of the directory, in the local header too
            if (n < 1)
                break;
            const unsigned bitmap = p[0];
            size_t at = 1;
            for (unsigned last = bitmap; (last & 0x80) && at < n;)
                last = p[at++];
            if (bitmap & 1) {
                if (at + 2 > n)
                    break;
                system = unsigned(le(p + at, 2) >> 8);
                at += 2;
            }
            if (bitmap & 2) {
                if (at + 2 > n)
                    break;
                at += 2;
            }
            if ((bitmap & 4) && at + 4 <= n)
                mode = mode_of(system, uint32_t(le(p + at, 4)));
            break;
        }
        default: break;
        }
    });
    if (!ok)
        damaged("the extra data of \"" + name_ + "\" run past their end");
    // Sizes and the CRC given in the local header too must be the directory's.
    if (!(flags & flag_length_at_end)) {
        const auto differs = [](uint64_t local, uint64_t central) {
            return local != 0 && local != 0xFFFFFFFF && local != central;
        };
        if (differs(local_crc, r.crc) || differs(local_packed, r.packed) || differs(local_size, r.size))
            damaged("the local file header of \"" + name_ +
                    "\" gives other sizes or another CRC than the "
                    "central directory");
    }

    archive_entry *e = entry_.get();
    archive_entry_clear(e);
    utf8_ = (r.flags & flag_utf8) != 0;
    std::string path;
    bool readable = true;
    // Composed already, as the directory was looked at.
    if (utf8_)
        readable = is_utf8(name_);
    if (readable)
        path = name_;
    // The separator of Windows' archivers, where the name has no other; libarchive replaces it
    // only in a name that it can read as text.
    if (readable && system == 0 && path.find('/') == std::string::npos && is_utf8(path))
        std::replace(path.begin(), path.end(), '\\', '/');
    // A pipe is what Info-ZIP records for data read from one.
    if ((mode & AE_IFMT) == AE_IFIFO)
        mode = (mode & ~mode_t(AE_IFMT)) | AE_IFREG;
    if (mode == 0)
        mode = 0664;
    const bool slash = !path.empty() && path.back() == '/';
    if ((mode & AE_IFMT) != AE_IFDIR) {
        if (slash)
            mode = (mode & ~mode_t(AE_IFMT)) | AE_IFDIR | 0111;
        else if ((mode & AE_IFMT) == 0)
            mode |= AE_IFREG;
    }
    if ((mode & AE_IFMT) == AE_IFDIR && !path.empty() && !slash)
        path += '/';
    if (readable)
        archive_entry_copy_pathname(e, path.c_str());
    archive_entry_set_mode(e, mode);
    archive_entry_set_uid(e, uid);
    archive_entry_set_gid(e, gid);
    archive_entry_set_mtime(e, mtime, 0);
    archive_entry_set_ctime(e, ctime, 0);
    archive_entry_set_atime(e, atime, 0);

    data_at_ = data_at;
    packed_left_ = r.packed;
    unpacked_ = 0;
    crc_ = 0;
    in_data_ = true;
    whole_ = false;
    position_ = data_at;
    if ((mode & AE_IFMT) == AE_IFLNK) {
        // A local header may make a link of what the directory does not.
        if (r.packed > largest_link || r.size > largest_link)
            damaged("the link \"" + name_ + "\" has an oversized target");
        read_whole();
        std::string target(reinterpret_cast<const char *>(out_.data()), size_t(unpacked_));
        end_of_data();
        target.resize(std::strlen(target.c_str()));
        archive_entry_copy_symlink(e, (utf8_ && is_utf8(target) ? composed(target) : target).c_str());
        archive_entry_set_size(e, 0);
        in_data_ = false;
        return;
    }
    archive_entry_set_size(e, int64_t(r.size));
}

size_t ZipReader::read_packed(unsigned char *to, size_t size)
{
    size = size_t(std::min<uint64_t>(size, packed_left_));
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd_of(fd_), to + done, size - done, off_t(data_at_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            unreadable("truncated ZIP file data");
        done += size_t(n);
    }
    data_at_ += done;
    packed_left_ -= done;
    position_ = data_at_;
    return done;
}

void ZipReader::read_whole()
{
    const ZipDirectory::Record &r = record_;
    whole_ = true;
    if (r.method == stored) {
        out_.resize(std::max<size_t>(out_.size(), size_t(r.packed)));
        unpacked_ = read_packed(out_.data(), size_t(r.packed));
    } else {
        in_.resize(std::max<size_t>(in_.size(), size_t(r.packed)));
        read_packed(in_.data(), size_t(r.packed));
        // One byte more than the record says, so that data that decode to more are seen.
        out_.resize(std::max<size_t>(out_.size(), size_t(r.size) + 1));
        static thread_local std::unique_ptr<libdeflate_decompressor,
                                            zv::releaser<libdeflate_free_decompressor>>
            decompressor(libdeflate_alloc_decompressor());
        if (!decompressor)
            throw Failure(_("Out of memory."));
        size_t used = 0, made = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor.get(), in_.data(), size_t(r.packed), out_.data(), size_t(r.size) + 1, &used, &made);
        if (result != LIBDEFLATE_SUCCESS)
            unreadable("invalid deflate data");
        if (used != r.packed)
            unreadable("ZIP compressed data is wrong size (read " + std::to_string(used) + ", expected " +
                       std::to_string(r.packed) + ")");
        unpacked_ = made;
    }
    crc_ = uint32_t(libdeflate_crc32(0, out_.data(), size_t(unpacked_)));
}

bool ZipReader::end_of_data()
{
    const ZipDirectory::Record &r = record_;
    in_data_ = false;
    if (unpacked_ != r.size)
        unreadable("ZIP uncompressed data is wrong size (read " + std::to_string(unpacked_) + ", expected " +
                   std::to_string(r.size) + ")");
    if (crc_ != r.crc) {
        char words[64];
        std::snprintf(words, sizeof words, "ZIP bad CRC: 0x%x should be 0x%x", unsigned(crc_),
                      unsigned(r.crc));
        unreadable(words);
    }
    return false;
}

bool ZipReader::read_block(const void **data, size_t *size, int64_t *offset)
{
    job_.check_cancel();
    if (!in_data_)
        return false;
    const ZipDirectory::Record &r = record_;
    if (unpacked_ == 0 && !whole_ && !inflating_ && r.method == deflated && r.size <= largest_whole &&
        r.packed <= largest_whole) {
        read_whole();
        *data = out_.data();
        *size = size_t(unpacked_);
        *offset = 0;
        if (unpacked_ == 0)
            return end_of_data();
        return true;
    }
    if (whole_)
        return end_of_data();
    if (r.method == stored) {
        if (packed_left_ == 0)
            return end_of_data();
        out_.resize(std::max(out_.size(), stored_block_size));
        const size_t got = read_packed(out_.data(), stored_block_size);
        crc_ = uint32_t(libdeflate_crc32(crc_, out_.data(), got));
        *data = out_.data();
        *size = got;
        *offset = int64_t(unpacked_);
        unpacked_ += got;
        return true;
    }
    if (!inflate_) {
        inflate_ = std::make_unique<Inflater>(-15);
        if (!inflate_->open())
            throw Failure(_("Out of memory."));
    }
    z_stream &z = *inflate_->get();
    if (!inflating_) {
        inflateReset(&z);
        z.avail_in = 0;
        inflating_ = true;
    }
    in_.resize(std::max(in_.size(), block_size));
    out_.resize(std::max(out_.size(), block_size));
    z.next_out = out_.data();
    z.avail_out = uInt(block_size);
    int rc = Z_OK;
    while (z.avail_out > 0) {
        if (z.avail_in == 0 && packed_left_ > 0) {
            z.avail_in = uInt(read_packed(in_.data(), block_size));
            z.next_in = in_.data();
        }
        const uInt before_in = z.avail_in, before_out = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            unreadable(z.msg ? z.msg : "invalid deflate data");
        if (z.avail_in == before_in && z.avail_out == before_out) {
            if (packed_left_ == 0)
                unreadable("truncated ZIP file data");
            break;
        }
    }
    const size_t made = block_size - z.avail_out;
    // Data that decode to more than the directory says are not written on to the end.
    if (unpacked_ + made > r.size)
        unreadable("ZIP uncompressed data is wrong size (more than the " + std::to_string(r.size) +
                   " bytes expected)");
    if (rc == Z_STREAM_END) {
        inflating_ = false;
        whole_ = true; // the rest is the check at the end
        if (packed_left_ != 0 || z.avail_in != 0)
            unreadable("ZIP compressed data is wrong size");
    }
    crc_ = uint32_t(libdeflate_crc32(crc_, out_.data(), made));
    *data = out_.data();
    *size = made;
    *offset = int64_t(unpacked_);
    unpacked_ += made;
    if (made == 0)
        return end_of_data();
    return true;
}

} // namespace zorvik
