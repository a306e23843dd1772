/*
 * Bytes gather in a current piece, which hand_over() queues for a single writing thread; written
 * buffers come back as spares to be filled again. The mutex guards the queue, the spares and the
 * flags, while the current piece is touched by the caller's thread alone. finish() has to succeed
 * before destruction, or queued pieces are lost.
 */
#include "zorvik/engine/threaded_output.hpp"

#include <algorithm>
#include <cerrno>

#include "zorvik/engine/pieces.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

ThreadedOutput::ThreadedOutput(int fd, size_t piece_size, size_t max_waiting)
    : fd_(fd), piece_size_(std::max<size_t>(piece_size, 1)), max_waiting_(std::max<size_t>(max_waiting, 1))
{
    thread_ = std::thread([this] { run(); });
}

ThreadedOutput::~ThreadedOutput()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    filled_.notify_all();
    thread_.join();
}

void ThreadedOutput::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        filled_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        if (stop_)
            return;
        std::vector<unsigned char> piece = std::move(waiting_.front());
        waiting_.pop_front();
        // Set before the lock is released: the queue can be empty while this piece is still
        // unwritten, and finish() must not take that for the end.
        writing_ = true;
        int error = 0;
        // After a failure later pieces are still taken off the queue but not written.
        if (error_ == 0) {
            lock.unlock();
            // errno is per thread, so the value travels to the caller in error_.
            if (!write_all(fd_, piece.data(), piece.size()))
                error = errno;
            lock.lock();
        }
        writing_ = false;
        if (error != 0)
            error_ = error;
        piece.clear();
        spare_.push_back(std::move(piece));
        emptied_.notify_all();
    }
}

bool ThreadedOutput::hand_over()
{
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return error_ != 0 || waiting_.size() < max_waiting_; });
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    waiting_.push_back(std::move(current_));
    current_ = {};
    if (!spare_.empty()) {
        current_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    filled_.notify_one();
    return true;
}

bool ThreadedOutput::write(const void *data, size_t size)
{
    return fill_pieces(current_, piece_size_, data, size, [&] { return hand_over(); });
}

bool ThreadedOutput::finish()
{
    if (!current_.empty() && !hand_over())
        return false;
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return error_ != 0 || (waiting_.empty() && !writing_); });
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    return true;
}

} // namespace zorvik
