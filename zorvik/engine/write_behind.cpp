#include "zorvik/engine/write_behind.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "zorvik/infra/job.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik {

namespace {

// Each queued file holds a descriptor open, which the limit of open files counts (of which a
// sixteenth at most is taken here); and its data, which the run's memory does. Enough to keep the
// thread busy while the maker makes more.
constexpr size_t max_queued_files = 256;
constexpr size_t max_queued_bytes = 8 << 20;
// Below this limit of open files nothing is written behind: a deep tree's walk holds a descriptor
// for every folder on the way, and with a limit of 24 the queued files took the last ones.
constexpr rlim_t fewest_open_files = 256;
// Each side, once it waits, is woken when a batch is ready for it, not for every file: a wake-up
// costs a system call on both sides, of the order of what a small file's writing does.
constexpr size_t wake_files = 16;
constexpr size_t wake_bytes = 1 << 20;

} // namespace

WriteBehind::WriteBehind()
{
    rlimit open_files;
    if (getrlimit(RLIMIT_NOFILE, &open_files) == 0 && open_files.rlim_cur != RLIM_INFINITY)
        max_files_ = open_files.rlim_cur < fewest_open_files
            ? 0
            : std::min<size_t>(size_t(open_files.rlim_cur / 16), max_queued_files);
    if (max_files_ > 0)
        thread_ = std::thread([this] { run(); });
}

WriteBehind::~WriteBehind()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WriteBehind::throw_failure()
{
    throw Failure(*failure_);
}

void WriteBehind::add(File file)
{
    size_t bytes = 0;
    for (const Block &b : file.blocks)
        bytes += b.bytes.size();
    std::unique_lock lock(mutex_);
    if (queue_.size() >= max_files_ || queued_bytes_ >= max_queued_bytes) {
        maker_waits_ = true;
        room_.wait(lock, [&] { return failure_ || room(); });
        maker_waits_ = false;
    }
    if (failure_)
        throw_failure();
    queued_bytes_ += bytes;
    queue_.push_back(std::move(file));
    const bool wake = idle_ && batch();
    lock.unlock();
    if (wake)
        work_.notify_one();
}

void WriteBehind::finish()
{
    std::unique_lock lock(mutex_);
    flush_ = true;
    maker_waits_ = true;
    work_.notify_one();
    room_.wait(lock, [&] { return failure_ || (queue_.empty() && !busy_); });
    maker_waits_ = false;
    flush_ = false;
    if (failure_)
        throw_failure();
}

bool WriteBehind::room() const
{
    return queue_.size() <= max_files_ / 2 && queued_bytes_ <= max_queued_bytes / 2;
}

bool WriteBehind::batch() const
{
    return flush_ || queue_.size() >= std::min(wake_files, max_files_) || queued_bytes_ >= wake_bytes;
}

void WriteBehind::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            idle_ = true;
            work_.wait(lock, [&] { return stop_ || (!queue_.empty() && batch()); });
            idle_ = false;
        }
        if (stop_)
            return;
        File file = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        size_t bytes = 0;
        for (const Block &b : file.blocks)
            bytes += b.bytes.size();
        std::optional<std::string> failed;
        try {
            write(file);
        } catch (const Failure &f) {
            failed = f.what();
        }
        file = {}; // its descriptor and data go before the lock is taken again
        lock.lock();
        busy_ = false;
        queued_bytes_ -= bytes;
        if (failed && !failure_)
            failure_ = std::move(failed);
        // After a failure nothing more is written: the run fails, and its files go.
        if (failure_) {
            queue_.clear();
            queued_bytes_ = 0;
        }
        if (maker_waits_ && (failure_ || (flush_ ? queue_.empty() : room())))
            room_.notify_all();
    }
}

void WriteBehind::write(File &file)
{
    int64_t end = 0;
    for (const Block &b : file.blocks)
        end = std::max(end, write_block(file, b.bytes.data(), b.bytes.size(), b.offset));
    complete(file, end);
}

int64_t WriteBehind::write_block(const File &file, const char *p, size_t size, int64_t offset)
{
    while (size > 0) {
        const ssize_t n = pwrite(fd_of(file.fd), p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure(cannot(Cannot::write, file.rel, n < 0 ? errno : ENOSPC));
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return offset;
}

void WriteBehind::complete(File &file, int64_t end)
{
    const int fd = fd_of(file.fd);
    if (file.size > end && ftruncate(fd, file.size) != 0)
        throw Failure(cannot(Cannot::write, file.rel, errno));
    if (file.mode && fchmod(fd, *file.mode) != 0)
        throw Failure(cannot(Cannot::write, file.rel, errno));
    if (file.mtime) {
        timespec times[2] = {{0, UTIME_NOW}, *file.mtime};
        // A time the file system cannot hold (FAT has none before 1980) is no reason to lose the
        // file: its content is what the user asked for.
        (void)futimens(fd, times);
    }
    if (close_checked(file.fd) != 0)
        throw Failure(cannot(Cannot::write, file.rel, errno));
}

} // namespace zorvik
