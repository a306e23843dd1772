// An archive's bytes written to its file on a thread of their own: the thread that reads the files
// and feeds the compressor hands over pieces of 1 MiB and goes on, where the kernel's taking of
// them into the page cache was half its time. At most a few pieces wait; a write error reaches the
// caller at its next call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik {

class ThreadedOutput {
public:
    explicit ThreadedOutput(int fd, size_t piece_size = size_t(1) << 20, size_t max_waiting = 4);
    // Stops the thread after the piece it is writing; what still waits is dropped.
    ~ThreadedOutput();
    ThreadedOutput(const ThreadedOutput &) = delete;
    ThreadedOutput &operator=(const ThreadedOutput &) = delete;

    // Both give false with errno set when a write failed (this one's or an earlier one's).
    bool write(const void *data, size_t size);
    // Writes what is left and waits until it is all written.
    bool finish();

private:
    bool hand_over();
    void run();

    int fd_;
    size_t piece_size_;
    size_t max_waiting_;
    std::vector<unsigned char> current_;

    std::mutex mutex_;
    std::condition_variable filled_;  // a piece to write, or stop
    std::condition_variable emptied_; // room for a piece, an error, or all written
    std::deque<std::vector<unsigned char>> waiting_;
    std::vector<std::vector<unsigned char>> spare_; // written pieces, to be filled again
    bool writing_ = false;                          // the thread holds a piece
    int error_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace zorvik
