#include "zorvik/engine/zip_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <glib.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/engine/parallel_gzip.hpp"

namespace zorvik {

namespace {

constexpr uint32_t local_signature = 0x04034b50;
constexpr uint32_t central_signature = 0x02014b50;
constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t end64_signature = 0x06064b50;
constexpr uint32_t locator_signature = 0x07064b50;
constexpr uint16_t utf8_flag = 1 << 11;
constexpr uint16_t stored = 0;
constexpr uint16_t deflated = 8;
// Made on Unix (so that readers take the mode from the high half of the external attributes),
// by a writer of the 4.5 edition of the format, the one with zip64.
constexpr uint16_t made_by = (3 << 8) | 45;
constexpr uint32_t max32 = 0xffffffff;
// A file this large may not fit the 32-bit fields once deflated: its local header gets room for
// 64-bit sizes. Deflate grows what does not shrink by far less than this margin.
constexpr uint64_t zip64_from = 0xff000000;
// Whole entries are handed out together up to these limits, so that tiny files do not cost a
// hand-over each.
constexpr size_t batch_entries = 512;
constexpr size_t batch_bytes = ZipWriter::block_size;
constexpr size_t out_buffer = 1 << 20;
constexpr size_t spool_from = 256 << 10;

void put16(std::string &s, uint16_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char(v >> 8));
}
void put32(std::string &s, uint32_t v)
{
    put16(s, uint16_t(v & 0xffff));
    put16(s, uint16_t(v >> 16));
}
void put64(std::string &s, uint64_t v)
{
    put32(s, uint32_t(v & max32));
    put32(s, uint32_t(v >> 32));
}

struct compressor_releaser {
    void operator()(libdeflate_compressor *c) const noexcept { libdeflate_free_compressor(c); }
};
// zlib's default level, at which libdeflate makes archives as small as zlib's, three times as fast.
constexpr int whole_level = 6;
thread_local std::unique_ptr<libdeflate_compressor, compressor_releaser> whole_compressor{
    libdeflate_alloc_compressor(whole_level)};

} // namespace

struct ZipWriter::Meta {
    std::string name;
    uint16_t flags = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    bool has_mtime = false;
    int32_t mtime = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t external = 0;
    bool force_store = false; // folders and links
    bool zip64_local = false;
    // Known once written.
    uint16_t method = stored;
    uint64_t offset = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;

    bool needs_zip64() const
    {
        return zip64_local || compressed >= max32 || size >= max32 || offset >= max32;
    }
    uint16_t needed() const
    {
        if (needs_zip64())
            return 45;
        return (method == deflated || name.ends_with('/')) ? 20 : 10;
    }

    // The fields both headers carry after the name: times and owners as Info-ZIP and libarchive
    // write them.
    void put_common_extra(std::string &s) const
    {
        if (has_mtime) {
            put16(s, 0x5455);
            put16(s, 5);
            s.push_back(1);
            put32(s, uint32_t(mtime));
        }
        put16(s, 0x7875);
        put16(s, 11);
        s.push_back(1);
        s.push_back(4);
        put32(s, uid);
        s.push_back(4);
        put32(s, gid);
    }
};

struct ZipWriter::Item {
    std::unique_ptr<Meta> meta; // a whole entry, or the first block of a large one
    bool whole = true;
    bool last = false; // the last block of a large entry
    std::shared_ptr<const std::vector<unsigned char>> input;
    std::shared_ptr<const std::vector<unsigned char>> previous;
    std::vector<unsigned char> output;
    bool stored_whole = false;
    uint32_t crc = 0;
    int error = 0;

    void run()
    {
        const std::vector<unsigned char> &in = *input;
        crc = libdeflate_crc32(0, in.data(), in.size());
        if (!whole) {
            if (!deflate_piece(in, previous.get(), last, Z_DEFAULT_COMPRESSION, output))
                error = ENOMEM;
            return;
        }
        if (meta->force_store || in.empty() || looks_incompressible(in.data(), in.size())) {
            stored_whole = true;
            return;
        }
        if (!whole_compressor) {
            error = ENOMEM;
            return;
        }
        output.resize(libdeflate_deflate_compress_bound(whole_compressor.get(), in.size()));
        const size_t n = libdeflate_deflate_compress(whole_compressor.get(), in.data(), in.size(),
                                                     output.data(), output.size());
        if (n == 0 || n >= in.size()) {
            stored_whole = true;
            output.clear();
        } else {
            output.resize(n);
        }
    }
};

namespace {

struct Batch : OrderedWork::Task {
    std::vector<std::unique_ptr<ZipWriter::Item>> items;

    void run(const OrderedWork &work) override
    {
        for (auto &item : items) {
            if (work.should_stop())
                return;
            item->run();
        }
    }
};

void dos_time_of(time_t t, uint16_t *time, uint16_t *date)
{
    struct tm tm{};
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1; // 1980-01-01, the earliest it can say
        return;
    }
    if (tm.tm_year > 207) {
        *time = (23 << 11) | (59 << 5) | 29;
        *date = uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

} // namespace

ZipWriter::ZipWriter(int fd, int spool, const std::string &shown, unsigned threads, Job &job)
    : fd_(fd),
      spool_(spool),
      shown_(shown),
      job_(job),
      max_pending_(2 * size_t(threads < 1 ? 1 : threads)),
      work_(std::make_unique<OrderedWork>(threads, &job))
{
    const off_t at = lseek(fd, 0, SEEK_CUR);
    pos_ = at > 0 ? uint64_t(at) : 0;
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::fail(int err) const
{
    // A worker that gave up because the job was cancelled is no write error.
    job_.check_cancel();
    throw Failure(cannot(Cannot::write, shown_, err));
}

void ZipWriter::header(archive_entry *e)
{
    finish_entry();
    auto meta = std::make_unique<Meta>();
    const char *name = archive_entry_pathname(e);
    meta->name = name ? name : "";
    const mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR && !meta->name.ends_with('/'))
        meta->name += '/';
    if (meta->name.size() > 0xffff)
        throw Failure(say(_("\"%1$s\" cannot be written: the name \"%2$s\" is too long for a zip archive."),
                          shown_, meta->name));
    if (g_utf8_validate(meta->name.data(), gssize(meta->name.size()), nullptr))
        meta->flags |= utf8_flag;
    const time_t mtime = archive_entry_mtime(e);
    dos_time_of(mtime, &meta->dos_time, &meta->dos_date);
    if (archive_entry_mtime_is_set(e) && mtime >= INT32_MIN && mtime <= INT32_MAX) {
        meta->has_mtime = true;
        meta->mtime = int32_t(mtime);
    }
    meta->uid = uint32_t(archive_entry_uid(e));
    meta->gid = uint32_t(archive_entry_gid(e));
    meta->external = uint32_t(archive_entry_mode(e) & 0xffff) << 16 | (type == AE_IFDIR ? 0x10 : 0);

    const char *link = type == AE_IFLNK ? archive_entry_symlink(e) : nullptr;
    const bool sized = archive_entry_size_is_set(e);
    const uint64_t size =
        type == AE_IFREG && sized && archive_entry_size(e) > 0 ? uint64_t(archive_entry_size(e)) : 0;
    meta->force_store = type != AE_IFREG;
    streamed_ = type == AE_IFREG && (!sized || size > block_size);
    left_ = type == AE_IFREG ? (sized ? size : UINT64_MAX) : 0;
    if (streamed_) {
        submit_batch(); // what came before goes first
        meta->zip64_local = !sized || size >= zip64_from;
        meta_ = std::move(meta);
        block_ = std::make_shared<std::vector<unsigned char>>();
        block_->reserve(block_size);
        previous_.reset();
        return;
    }
    auto item = std::make_unique<Item>();
    filling_ = std::make_shared<std::vector<unsigned char>>();
    if (link)
        filling_->assign(link, link + std::strlen(link));
    else
        filling_->reserve(size_t(size));
    item->input = filling_;
    item->meta = std::move(meta);
    batch_.push_back(std::move(item));
}

void ZipWriter::data(const void *buf, size_t size)
{
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0)
        return;
    left_ -= size;
    const auto *p = static_cast<const unsigned char *>(buf);
    if (!streamed_) {
        filling_->insert(filling_->end(), p, p + size);
        return;
    }
    while (size > 0) {
        const size_t n = std::min(size, block_size - block_->size());
        block_->insert(block_->end(), p, p + n);
        p += n;
        size -= n;
        if (block_->size() == block_size)
            submit_block(left_ == 0 && size == 0);
    }
}

void ZipWriter::finish_entry()
{
    if (streamed_) {
        if (block_)
            submit_block(true);
        streamed_ = false;
        return;
    }
    if (!filling_)
        return;
    batch_bytes_ += filling_->size();
    filling_.reset();
    if (batch_bytes_ >= batch_bytes || batch_.size() >= batch_entries)
        submit_batch();
}

void ZipWriter::submit_batch()
{
    if (batch_.empty())
        return;
    auto task = std::make_unique<Batch>();
    task->items = std::move(batch_);
    batch_.clear();
    batch_bytes_ = 0;
    work_->submit(std::move(task));
    take_done(true);
}

void ZipWriter::submit_block(bool last)
{
    auto item = std::make_unique<Item>();
    item->whole = false;
    item->last = last;
    item->meta = std::move(meta_); // the first block only
    item->previous = previous_;
    item->input = block_;
    previous_ = block_;
    if (last) {
        block_.reset();
        previous_.reset();
    } else {
        block_ = std::make_shared<std::vector<unsigned char>>();
        block_->reserve(block_size);
    }
    auto task = std::make_unique<Batch>();
    task->items.push_back(std::move(item));
    work_->submit(std::move(task));
    take_done(true);
}

void ZipWriter::write_task(std::unique_ptr<OrderedWork::Task> task)
{
    for (auto &item : static_cast<Batch &>(*task).items)
        write_item(*item);
}

void ZipWriter::take_done(bool wait_for_room)
{
    while (auto task = work_->take_oldest_if_done())
        write_task(std::move(task));
    while (wait_for_room && work_->pending() >= max_pending_)
        write_task(work_->take_oldest());
}

void ZipWriter::write_item(Item &item)
{
    // A piece of a cancelled job may have been given up undone.
    if (work_->stopped())
        fail(ECANCELED);
    if (item.error != 0)
        fail(item.error);
    const std::vector<unsigned char> &in = *item.input;
    if (item.whole) {
        Meta &m = *item.meta;
        m.method = item.stored_whole ? stored : deflated;
        m.crc = item.crc;
        m.size = in.size();
        m.compressed = item.stored_whole ? in.size() : item.output.size();
        m.offset = pos_;
        write_local_header(m, m.crc, m.compressed, m.size);
        if (item.stored_whole)
            emit(in.data(), in.size());
        else
            emit(item.output.data(), item.output.size());
        add_central_record(m);
        return;
    }
    if (item.meta) {
        writing_ = std::move(item.meta);
        writing_->method = deflated;
        writing_->offset = pos_;
        crc_ = 0;
        compressed_ = 0;
        size_ = 0;
        write_local_header(*writing_, 0, 0, 0);
    }
    emit(item.output.data(), item.output.size());
    crc_ = uint32_t(crc32_combine(crc_, item.crc, z_off_t(in.size())));
    compressed_ += item.output.size();
    size_ += in.size();
    if (!item.last)
        return;
    Meta &m = *writing_;
    m.crc = crc_;
    m.compressed = compressed_;
    m.size = size_;
    if (!m.zip64_local && (m.compressed >= max32 || m.size >= max32))
        fail(EFBIG); // cannot happen: the local header was sized for its declared size
    // The local header said nothing of the sizes, which were not known yet.
    flush();
    std::string fix;
    put32(fix, m.crc);
    if (!m.zip64_local) {
        put32(fix, uint32_t(m.compressed));
        put32(fix, uint32_t(m.size));
    }
    std::string fix64;
    put64(fix64, m.size);
    put64(fix64, m.compressed);
    // The zip64 field is the first after the name.
    if (pwrite(fd_, fix.data(), fix.size(), off_t(m.offset + 14)) != ssize_t(fix.size()) ||
        (m.zip64_local &&
         pwrite(fd_, fix64.data(), fix64.size(), off_t(m.offset + 30 + m.name.size() + 4)) !=
             ssize_t(fix64.size())))
        fail(errno ? errno : EIO);
    add_central_record(m);
    writing_.reset();
}

void ZipWriter::write_local_header(const Meta &m, uint32_t crc, uint64_t compressed, uint64_t size)
{
    std::string h;
    h.reserve(30 + m.name.size() + 48);
    put32(h, local_signature);
    put16(h, m.zip64_local ? 45 : m.needed());
    put16(h, m.flags);
    put16(h, m.method);
    put16(h, m.dos_time);
    put16(h, m.dos_date);
    put32(h, crc);
    put32(h, m.zip64_local ? max32 : uint32_t(compressed));
    put32(h, m.zip64_local ? max32 : uint32_t(size));
    put16(h, uint16_t(m.name.size()));
    const size_t extra_at = h.size();
    put16(h, 0);
    h += m.name;
    const size_t extra_start = h.size();
    if (m.zip64_local) {
        put16(h, 0x0001);
        put16(h, 16);
        put64(h, size);
        put64(h, compressed);
    }
    m.put_common_extra(h);
    const size_t extra = h.size() - extra_start;
    h[extra_at] = char(extra & 0xff);
    h[extra_at + 1] = char(extra >> 8);
    emit(h.data(), h.size());
}

void ZipWriter::add_central_record(const Meta &m)
{
    std::string &r = records_;
    const bool big_size = m.size >= max32 || m.compressed >= max32;
    const bool big_offset = m.offset >= max32;
    put32(r, central_signature);
    put16(r, made_by);
    put16(r, m.needed());
    put16(r, m.flags);
    put16(r, m.method);
    put16(r, m.dos_time);
    put16(r, m.dos_date);
    put32(r, m.crc);
    put32(r, big_size ? max32 : uint32_t(m.compressed));
    put32(r, big_size ? max32 : uint32_t(m.size));
    put16(r, uint16_t(m.name.size()));
    const size_t extra_at = r.size();
    put16(r, 0); // extra length, below
    put16(r, 0); // comment
    put16(r, 0); // disk
    put16(r, 0); // internal attributes
    put32(r, m.external);
    put32(r, big_offset ? max32 : uint32_t(m.offset));
    r += m.name;
    const size_t extra_start = r.size();
    // Only the fields that did not fit, in this order.
    if (big_size || big_offset) {
        put16(r, 0x0001);
        put16(r, uint16_t((big_size ? 16 : 0) + (big_offset ? 8 : 0)));
        if (big_size) {
            put64(r, m.size);
            put64(r, m.compressed);
        }
        if (big_offset)
            put64(r, m.offset);
    }
    m.put_common_extra(r);
    const size_t extra = r.size() - extra_start;
    r[extra_at] = char(extra & 0xff);
    r[extra_at + 1] = char(extra >> 8);
    ++entries_;
    if (records_.size() >= spool_from)
        spool_records();
}

void ZipWriter::spool_records()
{
    if (spool_ < 0)
        return; // kept in memory
    if (!write_all(spool_, records_.data(), records_.size(), off_t(spooled_)))
        fail(errno);
    spooled_ += records_.size();
    records_.clear();
}

void ZipWriter::emit(const void *data, size_t size)
{
    pos_ += size;
    if (size >= out_buffer / 4) {
        flush();
        write_fully(data, size);
        return;
    }
    out_.append(static_cast<const char *>(data), size);
    if (out_.size() >= out_buffer)
        flush();
}

void ZipWriter::flush()
{
    write_fully(out_.data(), out_.size());
    out_.clear();
}

void ZipWriter::write_fully(const void *data, size_t size)
{
    if (!write_all(fd_, data, size))
        fail(errno);
}

void ZipWriter::close()
{
    finish_entry();
    submit_batch();
    while (auto task = work_->take_oldest())
        write_task(std::move(task));
    job_.check_cancel();

    const uint64_t directory_at = pos_;
    std::vector<char> buf(out_buffer);
    for (uint64_t at = 0; at < spooled_;) {
        const ssize_t n =
            pread(spool_, buf.data(), size_t(std::min<uint64_t>(buf.size(), spooled_ - at)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        emit(buf.data(), size_t(n));
        at += uint64_t(n);
    }
    emit(records_.data(), records_.size());
    const uint64_t directory_size = pos_ - directory_at;
    records_.clear();

    std::string end;
    const bool big = entries_ >= 0xffff || directory_size >= max32 || directory_at >= max32;
    if (big) {
        const uint64_t end64_at = pos_;
        put32(end, end64_signature);
        put64(end, 44);
        put16(end, made_by);
        put16(end, 45);
        put32(end, 0);
        put32(end, 0);
        put64(end, entries_);
        put64(end, entries_);
        put64(end, directory_size);
        put64(end, directory_at);
        put32(end, locator_signature);
        put32(end, 0);
        put64(end, end64_at);
        put32(end, 1);
    }
    put32(end, end_signature);
    put16(end, 0);
    put16(end, 0);
    put16(end, big ? 0xffff : uint16_t(entries_));
    put16(end, big ? 0xffff : uint16_t(entries_));
    put32(end, big ? max32 : uint32_t(directory_size));
    put32(end, big ? max32 : uint32_t(directory_at));
    put16(end, 0);
    emit(end.data(), end.size());
    flush();
    closed_ = true;
}

} // namespace zorvik
