// Reading an archive on a thread of its own, ahead of the thread that writes the files: the
// decoding (inflate, LZMA, ...) and the writing of files then take place at the same time instead
// of taking turns. Entries and their data are handed over in order through a queue of bounded
// size; a failure reaches the writing thread where it would have met it reading on its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/infra/job.hpp"
#include "zorvik/infra/own_archive.hpp"
#include "zorvik/engine/reader.hpp"

namespace zorvik {

class ReadAhead : public EntrySource {
public:
    // Reads `in` from now on, only the entries in `selection` (see in_selection).
    ReadAhead(ArchiveInput &in, Job &job, std::vector<std::string> selection);
    // Stops the reading thread, within a block.
    ~ReadAhead() override;
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // As ArchiveInput's; the entry and the data stay valid until the next call.
    archive_entry *next() override;
    bool read_block(const void **data, size_t *size, int64_t *offset) override;
    bool take_block(std::vector<char> &bytes, int64_t *offset) override;
    bool move_data(int fd, int64_t *end, const std::function<void()> &moved) override;
    uint64_t position() const override { return position_.load(std::memory_order_relaxed); }
    double fraction() const override { return fraction_.load(std::memory_order_relaxed); }
    std::string unreadable_name(long position, archive_entry *e) override
    {
        return in_.unreadable_name(position, e);
    }

private:
    struct Piece {
        // handover: the rest of the entry's data are read by the writer itself, from the input,
        // while the reader waits.
        enum Kind { entry, data, handover, end_of_data, end, failure } kind;
        archive_entry_ptr e = nullptr;
        std::vector<char> bytes = {};
        int64_t offset = 0;
        std::exception_ptr error = nullptr;
    };

    void read();
    void push(Piece piece);
    // Waits for a piece in the queue; the lock held.
    std::unique_lock<std::mutex> wait_for_piece();
    Piece pop();
    // The writer is done with the input: the reader takes it back.
    void hand_back();
    bool wait_until_handed_back();
    // Runs `work` on the input that the writer holds; a failure gives it back.
    bool holding_input(const std::function<bool()> &work);
    void note_progress();
    void give_back(std::vector<char> bytes);
    void give_back(archive_entry_ptr e);
    // After a failure in the data of an entry the writer did not want: whether to go on.
    bool wait_for_decision();

    ArchiveInput &in_;
    Job &job_;
    std::vector<std::string> selection_;
    std::atomic<uint64_t> position_{0};
    std::atomic<double> fraction_{0.0};

    std::mutex mutex_;
    std::condition_variable filled_;  // a piece for the writer
    std::condition_variable emptied_; // room for the reader, or a decision, or stop
    std::deque<Piece> queue_;
    size_t queued_bytes_ = 0;
    std::vector<std::vector<char>> spare_; // data buffers given back, for the reader to fill again
    struct Spent {
        std::vector<archive_entry_ptr> entries;
        std::vector<std::vector<char>> bytes;
    } spent_;                   // what the writer is done with, for the reader to free
    bool reader_waits_ = false; // for room
    bool writer_waits_ = false; // for pieces
    bool stop_ = false;
    enum class Decision { none, go_on, stop } decision_ = Decision::none;
    bool handed_back_ = false;

    // The writer's side.
    archive_entry_ptr entry_;
    Piece current_{Piece::end};
    bool in_data_ = false; // the current entry's data have not all been taken
    bool handed_ = false;  // and the writer reads them from the input itself
    std::thread reader_;
};

} // namespace zorvik
