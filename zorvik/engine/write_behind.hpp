// Small files written and closed on a thread of their own, behind the thread that makes them. In
// a tree of many small files each costs a handful of system calls: the one that makes it, which
// settles its name, and those that give it its data, its mode and time and close it, which nothing
// after it waits for. Done here, the latter take half of the making thread's work off it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

class WriteBehind {
public:
    struct Block {
        std::vector<char> bytes;
        int64_t offset;
    };
    struct File {
        unique_fd fd;
        std::string rel; // for the failure's message
        std::vector<Block> blocks = {};
        int64_t size = 0; // a sparse file may end in a hole
        std::optional<mode_t> mode = {};
        std::optional<timespec> mtime = {};
    };

    WriteBehind();
    // What is still queued is closed unwritten: the run that stops here leaves nothing anyway.
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Whether files may be queued at all: not where the limit of open files is so low that the
    // descriptors they hold would leave too few for the folders that the run walks through.
    bool takes_files() const { return max_files_ > 0; }
    // Queues `file`, waiting while too much is queued. Throws the Failure of a file before it.
    void add(File file);
    // Waits until every file queued is written and closed; throws the first Failure.
    void finish();

    // The same steps for a file written where it is made. Writes the whole block at `offset`;
    // gives where it ends.
    static int64_t write_block(const File &file, const char *p, size_t size, int64_t offset);
    // What follows the data, which reach `end`: the size where a hole ends the file, the mode, the
    // time, then the close, whose error may be the first sign of a full disk.
    static void complete(File &file, int64_t end);

private:
    void run();
    void write(File &file);
    [[noreturn]] void throw_failure();
    bool room() const;  // for the maker, once it waited
    bool batch() const; // for the thread, once it waited

    std::mutex mutex_;
    std::condition_variable work_; // a file for the thread, or stop
    std::condition_variable room_; // room in the queue, or every file done
    std::deque<File> queue_;
    size_t queued_bytes_ = 0;
    size_t max_files_ = 256;   // queued at most
    bool busy_ = false;        // a file taken from the queue is being written
    bool idle_ = false;        // the thread waits for files
    bool maker_waits_ = false; // for room, or for the queue to be done
    bool flush_ = false;       // the maker waits for every file to be done
    bool stop_ = false;
    std::optional<std::string> failure_;
    std::thread thread_;
};

} // namespace zorvik
