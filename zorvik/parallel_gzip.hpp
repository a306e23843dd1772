// A gzip stream written by every core: the input is cut into blocks that are deflated side by side,
// each primed with the 32 KiB before it, and joined in order into one ordinary gzip member, as pigz
// does. libarchive's gzip filter deflates on the one thread that also reads the files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik {

class ParallelGzip {
public:
    ParallelGzip(int fd, int level, unsigned threads);
    // Stops the workers; an unfinished stream stays unfinished.
    ~ParallelGzip();
    ParallelGzip(const ParallelGzip &) = delete;
    ParallelGzip &operator=(const ParallelGzip &) = delete;

    // Both give false on a write error, with errno set.
    bool write(const void *data, size_t size);
    // Deflates what is left and writes the trailer.
    bool finish();

    static constexpr size_t block_size = 128 << 10;

private:
    struct Block {
        std::shared_ptr<const std::vector<unsigned char>> input;
        std::shared_ptr<const std::vector<unsigned char>> previous; // its last 32 KiB prime the window
        bool last = false;
        std::vector<unsigned char> output;
        uint32_t crc = 0;
        bool done = false;
    };

    void submit(bool last);
    bool write_oldest();
    bool write_all(const void *data, size_t size);
    void work();

    int fd_;
    int level_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable ready_;              // a block to deflate, or stop
    std::condition_variable done_;               // a block was deflated
    std::deque<std::shared_ptr<Block>> queue_;   // waiting for a worker
    std::deque<std::shared_ptr<Block>> pending_; // submitted, in stream order, not yet written
    bool stop_ = false;
    size_t max_pending_;

    std::vector<unsigned char> current_;
    std::shared_ptr<const std::vector<unsigned char>> previous_;
    bool header_written_ = false;
    uint32_t crc_ = 0;
    uint64_t total_ = 0;
};

} // namespace zorvik
