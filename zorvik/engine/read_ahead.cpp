#include "zorvik/engine/read_ahead.hpp"

#include <cstring>

#include "zorvik/infra/i18n.hpp"
#include "zorvik/engine/listing.hpp"

namespace zorvik {

namespace {

// Enough for the writer to have work while the reader decodes the next large block; little
// next to the files themselves.
constexpr size_t max_queued_bytes = 32 << 20;
// Tiny entries cost a piece each (a copy of the entry, a kilobyte or so) without data to speak
// of: enough of them to keep the writer busy, no more.
constexpr size_t max_queued_pieces = 1024;
// From this size on, an entry whose data come from 7-Zip's pipe is written by the writer straight
// from the pipe (spliced into the file, see move_data): each byte copied once where the queue
// copies it three times (out of the pipe, into the queue, into the file). The pipe holds as much
// as one queued block, and 7-Zip decodes ahead on its own threads: the queue adds nothing there.
constexpr int64_t smallest_handed_over = 1 << 20;
// A reader that found the queue full sleeps until half of it is free: woken for every piece taken,
// it would take turns with the writer, a wake-up (a system call on each side) a piece.
constexpr size_t room_bytes = max_queued_bytes / 2;
constexpr size_t room_pieces = max_queued_pieces / 2;
// A writer that found the queue empty is woken once this much waits for it, or an entry's end:
// not for every block of a file that is read in pieces.
constexpr size_t wake_bytes = 1 << 20;
constexpr size_t wake_pieces = 64;
// What the writer is done with goes back to the reader, which made it, to be freed there, off the
// writer's time and without taking the allocator's lock of the reader's arena; so many at most,
// while the reader is held up elsewhere.
constexpr size_t max_spent = 2048;
// Buffers larger than this are never worth the round trip: they are few.
constexpr size_t small_buffer = 64 << 10;

} // namespace

ReadAhead::ReadAhead(ArchiveInput &in, Job &job, std::vector<std::string> selection)
    : in_(in), job_(job), selection_(std::move(selection))
{
    reader_ = std::thread([this] { read(); });
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    emptied_.notify_all();
    reader_.join();
}

void ReadAhead::push(Piece piece)
{
    Spent spent;
    std::unique_lock lock(mutex_);
    if (queued_bytes_ >= max_queued_bytes || queue_.size() >= max_queued_pieces) {
        reader_waits_ = true;
        // A cancel that only the job knows of is seen within a tenth of a second.
        while (!stop_ && (queued_bytes_ > room_bytes || queue_.size() > room_pieces) && !job_.stopping())
            emptied_.wait_for(lock, std::chrono::milliseconds(100));
        reader_waits_ = false;
    }
    if (stop_)
        return;
    const bool ends = piece.kind != Piece::data && piece.kind != Piece::entry;
    queued_bytes_ += piece.bytes.size();
    queue_.push_back(std::move(piece));
    const bool wake = writer_waits_ && (ends || queued_bytes_ >= wake_bytes || queue_.size() >= wake_pieces);
    std::swap(spent, spent_);
    lock.unlock();
    if (wake)
        filled_.notify_one();
    // `spent` is freed here, with the lock let go.
}

bool ReadAhead::wait_for_decision()
{
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return stop_ || decision_ != Decision::none; });
    const bool go_on = !stop_ && decision_ == Decision::go_on;
    decision_ = Decision::none;
    return go_on;
}

void ReadAhead::read()
{
    try {
        while (archive_entry *e = in_.next()) {
            const char *name = archive_entry_pathname(e);
            if (name != nullptr && !in_selection(selection_, name))
                continue; // its data are skipped by the next header, unread
            archive_entry_ptr copy(archive_entry_clone(e));
            if (!copy)
                throw Failure(_("Out of memory."));
            push({Piece::entry, std::move(copy)});
            if (in_.moves_data() && archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) &&
                archive_entry_size_is_set(e) && archive_entry_size(e) >= smallest_handed_over) {
                push({Piece::handover});
                // The next entry is read once the writer is done with this one's data; what it
                // left unread the input passes over.
                if (!wait_until_handed_back())
                    return;
                note_progress();
                continue;
            }
            // Every entry's data, speculatively: the writer may refuse the entry, and then only
            // drops them. A failure in them is the writer's to meet or to pass over.
            try {
                const void *data;
                size_t size;
                int64_t offset;
                while (in_.read_block(&data, &size, &offset)) {
                    std::vector<char> bytes;
                    {
                        std::lock_guard lock(mutex_);
                        if (!spare_.empty()) {
                            bytes = std::move(spare_.back());
                            spare_.pop_back();
                        }
                    }
                    bytes.assign(static_cast<const char *>(data), static_cast<const char *>(data) + size);
                    push({Piece::data, nullptr, std::move(bytes), offset});
                    note_progress();
                }
            } catch (const Cancelled &) {
                throw;
            } catch (...) {
                push({Piece::failure, nullptr, {}, 0, std::current_exception()});
                if (!wait_for_decision())
                    return;
                continue;
            }
            push({Piece::end_of_data});
            note_progress();
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    return;
            }
        }
        push({Piece::end});
    } catch (...) {
        push({Piece::failure, nullptr, {}, 0, std::current_exception()});
    }
}

void ReadAhead::note_progress()
{
    position_.store(in_.position(), std::memory_order_relaxed);
    fraction_.store(in_.fraction(), std::memory_order_relaxed);
}

bool ReadAhead::wait_until_handed_back()
{
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return stop_ || handed_back_; });
    handed_back_ = false;
    return !stop_;
}

void ReadAhead::hand_back()
{
    handed_ = false;
    in_data_ = false;
    {
        std::lock_guard lock(mutex_);
        handed_back_ = true;
    }
    emptied_.notify_all();
}

bool ReadAhead::holding_input(const std::function<bool()> &work)
{
    try {
        return work();
    } catch (...) {
        hand_back();
        throw;
    }
}

void ReadAhead::give_back(std::vector<char> bytes)
{
    // A few, for the reader to fill again; more would only hold memory.
    std::lock_guard lock(mutex_);
    if (spare_.size() < 16)
        spare_.push_back(std::move(bytes));
    else if (bytes.capacity() <= small_buffer && spent_.bytes.size() < max_spent)
        spent_.bytes.push_back(std::move(bytes));
}

void ReadAhead::give_back(archive_entry_ptr e)
{
    std::lock_guard lock(mutex_);
    if (spent_.entries.size() < max_spent)
        spent_.entries.push_back(std::move(e));
}

std::unique_lock<std::mutex> ReadAhead::wait_for_piece()
{
    std::unique_lock lock(mutex_);
    while (queue_.empty()) {
        lock.unlock();
        job_.check_cancel();
        lock.lock();
        if (queue_.empty()) {
            writer_waits_ = true;
            filled_.wait_for(lock, std::chrono::milliseconds(100));
            writer_waits_ = false;
        }
    }
    return lock;
}

ReadAhead::Piece ReadAhead::pop()
{
    std::unique_lock lock = wait_for_piece();
    Piece piece = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= piece.bytes.size();
    const bool wake = reader_waits_ && queued_bytes_ <= room_bytes && queue_.size() <= room_pieces;
    lock.unlock();
    if (wake)
        emptied_.notify_all();
    return piece;
}

archive_entry *ReadAhead::next()
{
    job_.check_cancel();
    for (;;) {
        // The data of the last entry that were not wanted are dropped here.
        if (in_data_) {
            if (handed_) {
                hand_back();
                continue;
            }
            Piece p = pop();
            if (p.kind == Piece::handover) {
                hand_back(); // not wanted: the reader passes over them
                continue;
            }
            if (p.kind == Piece::data) {
                give_back(std::move(p.bytes));
                continue;
            }
            in_data_ = false;
            if (p.kind == Piece::failure) {
                // In data that nobody wanted: the reader goes on with the next entry.
                {
                    std::lock_guard lock(mutex_);
                    decision_ = Decision::go_on;
                }
                emptied_.notify_all();
            }
            continue;
        }
        Piece p = pop();
        switch (p.kind) {
        case Piece::entry:
            if (entry_)
                give_back(std::move(entry_));
            entry_ = std::move(p.e);
            in_data_ = true;
            return entry_.get();
        case Piece::end: entry_.reset(); return nullptr;
        case Piece::failure: std::rethrow_exception(p.error);
        default: continue; // cannot come outside an entry
        }
    }
}

bool ReadAhead::read_block(const void **data, size_t *size, int64_t *offset)
{
    job_.check_cancel();
    if (current_.bytes.capacity() > 0)
        give_back(std::move(current_.bytes));
    current_.bytes = {};
    if (!in_data_)
        return false;
    if (!handed_) {
        current_ = pop();
        handed_ = current_.kind == Piece::handover;
    }
    if (handed_) {
        const bool more = holding_input([&] { return in_.read_block(data, size, offset); });
        note_progress();
        if (!more)
            hand_back();
        return more;
    }
    switch (current_.kind) {
    case Piece::data:
        *data = current_.bytes.data();
        *size = current_.bytes.size();
        *offset = current_.offset;
        return true;
    case Piece::failure:
        in_data_ = false;
        {
            std::lock_guard lock(mutex_);
            decision_ = Decision::stop;
        }
        emptied_.notify_all();
        std::rethrow_exception(current_.error);
    default: in_data_ = false; return false;
    }
}

bool ReadAhead::move_data(int fd, int64_t *end, const std::function<void()> &moved)
{
    job_.check_cancel();
    if (!in_data_)
        return false;
    if (!handed_) {
        // Only data handed over can be moved; any other piece stays for read_block.
        {
            std::unique_lock lock = wait_for_piece();
            if (queue_.front().kind != Piece::handover)
                return false;
        }
        pop();
        handed_ = true;
    }
    const bool all = holding_input([&] {
        return in_.move_data(fd, end, [&] {
            note_progress();
            moved();
        });
    });
    if (!all)
        return false; // still handed over: read_block reads them
    note_progress();
    hand_back();
    return true;
}

bool ReadAhead::take_block(std::vector<char> &bytes, int64_t *offset)
{
    const void *data;
    size_t size;
    if (!read_block(&data, &size, offset))
        return false;
    // Data handed over are the input's own; a buffer much larger than its block (one used again)
    // would hold memory where it is kept.
    if (handed_ || current_.bytes.capacity() > 2 * size + 4096) {
        bytes.assign(static_cast<const char *>(data), static_cast<const char *>(data) + size);
        return true;
    }
    bytes = std::move(current_.bytes);
    current_.bytes = {};
    return true;
}

} // namespace zorvik
