/*
 * Compresses a byte stream into one gzip member on several threads, while the calling thread does
 * the writing to the descriptor. Input gathers in current_; submit puts each block into both
 * queue_, from which workers take it, and pending_, which keeps the stream order. Blocks may be
 * finished in any order, but write_oldest waits for the front of pending_, so they are written in
 * sequence. Workers touch queue_, stop_ and the done flags under mutex_; the rest of the stream
 * state belongs to the caller. After the last write, finish must be called once.
 */
#include "zorvik/parallel_gzip.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <zlib.h>

namespace zorvik {

namespace {

// The farthest that deflate can refer back, 2^15 bytes, in step with the 15 window bits given to
// deflateInit2.
constexpr size_t window = 32 << 10;

} // namespace

// Zero threads count as one. The limit on pending blocks bounds memory: 4 threads allow 8 blocks,
// 1 MiB of input, before write has to wait for the oldest.
ParallelGzip::ParallelGzip(int fd, int level, unsigned threads)
    : fd_(fd), level_(level), max_pending_(2 * size_t(threads < 1 ? 1 : threads))
{
    current_.reserve(block_size);
    // Started in the body because workers_ is declared before the mutex and queues that work uses;
    // by now they all exist.
    for (unsigned i = 0; i < (threads < 1 ? 1 : threads); ++i)
        workers_.emplace_back([this] { work(); });
}

ParallelGzip::~ParallelGzip()
{
    {
        // Set under the lock, so that a worker which has just found nothing to do cannot miss the
        // wake-up and sleep on while join waits for it.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    ready_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

void ParallelGzip::work()
{
    for (;;) {
        std::shared_ptr<Block> b;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            b = std::move(queue_.front());
            queue_.pop_front();
        }
        z_stream s{};
        // Raw deflate: the one gzip header and trailer are written around all the blocks.
        deflateInit2(&s, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (b->previous) {
            // The dictionary is plain input, not deflated output, so a block need not wait for the
            // one before it. That input is shared and no longer changes once submitted.
            const size_t n = b->previous->size() < window ? b->previous->size() : window;
            deflateSetDictionary(&s, b->previous->data() + b->previous->size() - n, uInt(n));
        }
        const std::vector<unsigned char> &in = *b->input;
        b->output.resize(deflateBound(&s, uLong(in.size())) + 64);
        s.next_in = const_cast<unsigned char *>(in.data());
        s.avail_in = uInt(in.size());
        size_t written = 0;
        // A sync flush ends every block but the last on a byte boundary, without ending the stream.
        const int flush = b->last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            s.next_out = b->output.data() + written;
            s.avail_out = uInt(b->output.size() - written);
            const int rc = deflate(&s, flush);
            written = b->output.size() - s.avail_out;
            // A sync flush is complete once output room is left over; a full buffer may mean that
            // more is to come. The last block is complete at Z_STREAM_END.
            if ((flush == Z_FINISH && rc == Z_STREAM_END) || (flush != Z_FINISH && s.avail_out != 0))
                break;
            b->output.resize(b->output.size() * 2);
        }
        b->output.resize(written);
        deflateEnd(&s);
        b->crc = uint32_t(crc32(0, in.data(), uInt(in.size())));
        {
            // Setting the flag under the lock also makes the output and checksum visible to
            // write_oldest.
            std::lock_guard lock(mutex_);
            b->done = true;
        }
        done_.notify_all();
    }
}

// The last block may be empty, when the input ended exactly on a block boundary; it still ends the
// deflate stream.
void ParallelGzip::submit(bool last)
{
    auto b = std::make_shared<Block>();
    auto input = std::make_shared<std::vector<unsigned char>>(std::move(current_));
    b->input = input;
    b->previous = previous_;
    b->last = last;
    previous_ = input;
    current_ = {};
    current_.reserve(block_size);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(b);
        pending_.push_back(std::move(b));
    }
    ready_.notify_one();
}

bool ParallelGzip::write_all(const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so one is set here for the caller to
            // report.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Needs a pending block. The block leaves the queue before it is written, so after a false the
// stream cannot be continued.
bool ParallelGzip::write_oldest()
{
    std::shared_ptr<Block> b;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_.front()->done; });
        b = std::move(pending_.front());
        pending_.pop_front();
    }
    if (!header_written_) {
        // Deflate, no name, no time, made on Unix.
        static const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
        if (!write_all(header, sizeof header))
            return false;
        header_written_ = true;
    }
    // Joins the checksum so far with that of the block, using the block's length; this is right
    // only in stream order.
    crc_ = uint32_t(crc32_combine(crc_, b->crc, z_off_t(b->input->size())));
    total_ += b->input->size();
    return write_all(b->output.data(), b->output.size());
}

// 300 KiB written at once submits two blocks of 128 KiB and leaves 44 KiB in current_.
bool ParallelGzip::write(const void *data, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const size_t n = std::min(size, block_size - current_.size());
        current_.insert(current_.end(), p, p + n);
        p += n;
        size -= n;
        if (current_.size() == block_size) {
            submit(false);
            if (pending_.size() >= max_pending_ && !write_oldest())
                return false;
        }
    }
    return true;
}

bool ParallelGzip::finish()
{
    submit(true);
    while (!pending_.empty())
        if (!write_oldest())
            return false;
    // Checksum, then input length, both little-endian. Only the low 32 bits of the length are
    // stored, as gzip has it: 5 GiB is recorded as 1 GiB.
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(total_ >> (8 * i));
    }
    return write_all(trailer, sizeof trailer);
}

} // namespace zorvik
