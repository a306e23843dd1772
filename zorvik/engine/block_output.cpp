/*
 * Turns one input stream into compressed blocks made by workers, while the calling thread does the
 * file writes in submission order. write() cuts and submits blocks and drains finished ones;
 * finish() submits the last block, waits for the rest and appends the trailer. The header goes out
 * just before the first good block.
 */
#include "zorvik/engine/block_output.hpp"

#include "zorvik/engine/pieces.hpp"
#include "zorvik/infra/own_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace zorvik {

// A limit of 0 becomes 1: with 0, the waiting loop in write() would go on with nothing pending.
BlockOutput::BlockOutput(int fd, size_t block_size, unsigned threads, size_t max_pending, bool keep_previous,
                         const Job *job)
    : work_(std::make_unique<OrderedWork>(threads, job)),
      fd_(fd),
      block_size_(block_size),
      max_pending_(max_pending < 1 ? 1 : max_pending),
      keep_previous_(keep_previous)
{}

void BlockOutput::submit(bool last)
{
    std::unique_ptr<Block> b = make_block();
    auto input = std::make_shared<std::vector<unsigned char>>(std::move(current_));
    b->input = input;
    // Taken before previous_ moves on to this block's input; the shared pointers keep both inputs
    // alive while a worker reads them.
    b->previous = previous_;
    b->last = last;
    if (keep_previous_)
        previous_ = std::move(input);
    current_ = {};
    work_->submit(std::move(b));
}

bool BlockOutput::write_block(std::unique_ptr<OrderedWork::Task> task)
{
    // A block of a cancelled job may have been given up half done.
    if (work_->stopped()) {
        errno = ECANCELED;
        return false;
    }
    const Block &b = static_cast<const Block &>(*task);
    if (b.error != 0) {
        errno = b.error;
        return false;
    }
    if (!write_header())
        return false;
    return account(b) && write_all(fd_, b.output.data(), b.output.size());
}

bool BlockOutput::write_header()
{
    if (header_written_)
        return true;
    const std::vector<unsigned char> h = header();
    header_written_ = write_all(fd_, h.data(), h.size());
    return header_written_;
}

bool BlockOutput::write(const void *data, size_t size)
{
    return fill_pieces(current_, block_size_, data, size, [&] {
        submit(false);
        // What is done goes out at once; past the limit, the oldest is waited for.
        while (auto done = work_->take_oldest_if_done())
            if (!write_block(std::move(done)))
                return false;
        // With a limit of 4, the fourth pending block makes this wait until 3 are left; with 1,
        // each block is waited for at once.
        while (work_->pending() >= max_pending_)
            if (!write_block(work_->take_oldest()))
                return false;
        return true;
    });
}

bool BlockOutput::finish()
{
    // Submitted whatever current_ holds, so that one block carries the last mark.
    submit(true);
    while (work_->pending() > 0)
        if (!write_block(work_->take_oldest()))
            return false;
    if (!write_header())
        return false;
    std::vector<unsigned char> t;
    return trailer(t) && write_all(fd_, t.data(), t.size());
}

} // namespace zorvik
