#include "zorvik/engine/stream_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <glib.h>
#include <unistd.h>
#include <zlib.h>

#include "zorvik/infra/cpus.hpp"
#include "zorvik/infra/i18n.hpp"

namespace zorvik {

namespace {

constexpr size_t in_size = 1 << 20;
constexpr size_t out_size = 1 << 20;
constexpr unsigned char gzip_magic[] = {0x1f, 0x8b};
constexpr unsigned char xz_magic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

} // namespace

StreamDecoder::Kind StreamDecoder::sniff(int fd)
{
    unsigned char head[sizeof xz_magic];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    if (n >= ssize_t(sizeof xz_magic) && std::memcmp(head, xz_magic, sizeof xz_magic) == 0)
        return Kind::xz;
    // Method 8 (deflate): the only one there is.
    if (n >= 3 && std::memcmp(head, gzip_magic, sizeof gzip_magic) == 0 && head[2] == 8)
        return Kind::gzip;
    return Kind::none;
}

StreamDecoder::StreamDecoder(unique_fd fd, Kind kind, const Job &job)
    : fd_(std::move(fd)), kind_(kind), job_(job), in_(in_size), out_(out_size)
{
    if (kind == Kind::gzip) {
        // 15 + 16: a gzip member, its header read and its trailer checked by zlib.
        z_ = std::make_unique<Inflater>(15 + 16);
    } else if (kind == Kind::xz) {
        lzma_mt mt{};
        mt.flags = LZMA_CONCATENATED;
        mt.threads = allowed_cpus();
        // A tenth of a second at most inside the decoder, so that a cancel is seen.
        mt.timeout = 100;
        // As `xz -T0`: threads while they fit in a quarter of the memory; and, as libarchive's
        // own filter, no stream that needs more than 1 GiB even on one thread.
        mt.memlimit_threading = lzma_physmem() / 4;
        mt.memlimit_stop = std::max<uint64_t>(uint64_t(1) << 30, mt.memlimit_threading);
        if (lzma_stream_decoder_mt(lzma_.get(), &mt) != LZMA_OK)
            done_ = true; // reported at the first read
    }
}

StreamDecoder::~StreamDecoder() = default;

la_ssize_t StreamDecoder::read(archive *a, void *self, const void **buffer)
{
    return static_cast<StreamDecoder *>(self)->next(a, buffer);
}

la_ssize_t StreamDecoder::stop(archive *a, bool damaged, const std::string &why)
{
    damaged_ = damaged;
    problem_ = why;
    archive_set_error(a, damaged ? EILSEQ : ENOMEM, "%s", why.c_str());
    done_ = true;
    return -1;
}

la_ssize_t StreamDecoder::refused(archive *a, const std::string &why)
{
    return stop(a, false, why);
}

la_ssize_t StreamDecoder::damaged(archive *a, const std::string &why)
{
    return stop(a, true, why);
}

la_ssize_t StreamDecoder::short_of_memory(archive *a)
{
    archive_set_error(a, ENOMEM, "%s", g_strerror(ENOMEM));
    done_ = true;
    return -1;
}

bool StreamDecoder::fill(archive *a)
{
    if (in_pos_ < in_end_ || eof_)
        return true;
    for (;;) {
        const ssize_t n = ::read(fd_of(fd_), in_.data(), in_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            archive_set_error(a, errno, "%s", g_strerror(errno));
            return false;
        }
        in_pos_ = 0;
        in_end_ = size_t(n);
        eof_ = n == 0;
        consumed_.fetch_add(uint64_t(n), std::memory_order_relaxed);
        return true;
    }
}

la_ssize_t StreamDecoder::next(archive *a, const void **buffer)
{
    *buffer = out_.data();
    if (kind_ == Kind::gzip)
        return gzip(a);
    return xz(a);
}

la_ssize_t StreamDecoder::gzip(archive *a)
{
    if (!z_->open())
        return short_of_memory(a);
    z_stream &s = *z_->get();
    s.next_out = out_.data();
    s.avail_out = uInt(out_.size());
    while (!done_ && s.avail_out > 0) {
        if (job_.stopping()) {
            archive_set_error(a, ECANCELED, "cancelled");
            return -1;
        }
        if (!fill(a))
            return -1;
        if (in_pos_ == in_end_ && eof_) {
            // Within a member: the file ends before the member does.
            return damaged(a, _("its compressed data end early"));
        }
        s.next_in = in_.data() + in_pos_;
        s.avail_in = uInt(in_end_ - in_pos_);
        const int rc = inflate(&s, Z_NO_FLUSH);
        in_pos_ = in_end_ - s.avail_in;
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after the last one is not gzip data, and
            // is left as gzip itself leaves it.
            if (!fill(a))
                return -1;
            if (in_pos_ == in_end_ && eof_) {
                done_ = true;
                break;
            }
            if (in_end_ - in_pos_ < 2 && !eof_) {
                // The next member's first byte ends this read: keep it and read on.
                const unsigned char first = in_[in_pos_];
                const ssize_t n = ::read(fd_of(fd_), in_.data() + 1, in_.size() - 1);
                if (n < 0) {
                    archive_set_error(a, errno, "%s", g_strerror(errno));
                    return -1;
                }
                in_[0] = first;
                in_pos_ = 0;
                in_end_ = 1 + size_t(n);
                eof_ = n == 0;
                consumed_.fetch_add(uint64_t(n), std::memory_order_relaxed);
            }
            if (in_end_ - in_pos_ < 2 || std::memcmp(in_.data() + in_pos_, gzip_magic, 2) != 0) {
                done_ = true;
                break;
            }
            inflateReset(&s);
            continue;
        }
        // zlib's words say which: "incorrect data check" or "incorrect length check", or another.
        if (rc == Z_DATA_ERROR && s.msg != nullptr && std::strstr(s.msg, "check") != nullptr)
            return damaged(a, _("the checksum of its compressed data does not match"));
        if (rc == Z_DATA_ERROR)
            return damaged(a, _("its compressed data are damaged"));
        if (rc == Z_MEM_ERROR)
            return short_of_memory(a);
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return damaged(a, _("its compressed data are damaged"));
    }
    return la_ssize_t(out_.size() - s.avail_out);
}

la_ssize_t StreamDecoder::xz(archive *a)
{
    lzma_stream *s = lzma_.get();
    if (done_ && s->internal == nullptr)
        return short_of_memory(a);
    s->next_out = out_.data();
    s->avail_out = out_.size();
    while (!done_ && s->avail_out > 0) {
        if (job_.stopping()) {
            archive_set_error(a, ECANCELED, "cancelled");
            return -1;
        }
        if (!fill(a))
            return -1;
        s->next_in = in_.data() + in_pos_;
        s->avail_in = in_end_ - in_pos_;
        const lzma_ret rc = lzma_code(s, eof_ ? LZMA_FINISH : LZMA_RUN);
        in_pos_ = in_end_ - s->avail_in;
        if (rc == LZMA_STREAM_END) {
            done_ = true;
            break;
        }
        // LZMA_OK also when the decoder's time is up: the loop looks at the job again.
        if (rc == LZMA_OK)
            continue;
        if (rc == LZMA_BUF_ERROR && eof_)
            return damaged(a, _("its compressed data end early"));
        if (rc == LZMA_MEMLIMIT_ERROR)
            return refused(a, _("decompressing it would take more memory than is allowed"));
        if (rc == LZMA_MEM_ERROR)
            return short_of_memory(a);
        return damaged(a, _("its compressed data are damaged"));
    }
    return la_ssize_t(out_.size() - s->avail_out);
}

} // namespace zorvik
