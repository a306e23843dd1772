// A zip archive written by every core: small files are deflated whole (libdeflate), several to a
// piece of work; large ones in blocks of 1 MiB, each primed with the 32 KiB before it, as pigz
// does, and joined into one deflate stream; whatever does not shrink is stored. One thread writes
// the results in order and the central directory at the end, with zip64 records where sizes,
// offsets or the number of entries need them. libarchive's zip writer deflates on the one thread
// that also reads the files.
#pragma once

#include <archive_entry.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zorvik/infra/job.hpp"
#include "zorvik/engine/ordered_work.hpp"

namespace zorvik {

// Where the entries of a new archive go, one after the other: a header, then a file's data.
class EntrySink {
public:
    virtual ~EntrySink() = default;
    // Begins an entry as `e` describes it (name, kind, mode, time, size, link target).
    virtual void header(archive_entry *e) = 0;
    // The data of the current entry; more than its size is left out (the file grew after it was
    // looked at).
    virtual void data(const void *buf, size_t size) = 0;
    // Writes what is left; an archive that is never closed stays unfinished.
    virtual void close() = 0;
};

class ZipWriter : public EntrySink {
public:
    // Writes to `fd` from its current position, the central directory first to `spool`, a file of
    // its own, so that memory does not grow with the number of entries. Failures name `shown`.
    ZipWriter(int fd, int spool, const std::string &shown, unsigned threads, Job &job);
    ~ZipWriter() override;

    void header(archive_entry *e) override;
    void data(const void *buf, size_t size) override;
    void close() override;

    // Files up to this size are deflated whole; larger ones in blocks of it.
    static constexpr size_t block_size = 1 << 20;

    struct Meta; // what an entry's headers say
    struct Item; // a whole entry, or a block of a large one

private:
    void finish_entry();
    void submit_batch();
    void submit_block(bool last);
    void take_done(bool wait_for_room);
    void write_task(std::unique_ptr<OrderedWork::Task> task);
    void write_item(Item &item);
    void write_local_header(const Meta &meta, uint32_t crc, uint64_t compressed, uint64_t size);
    void add_central_record(const Meta &meta);
    void emit(const void *data, size_t size);
    void flush();
    void write_fully(const void *data, size_t size);
    void spool_records();
    [[noreturn]] void fail(int err) const;

    int fd_;
    int spool_;
    std::string shown_;
    Job &job_;
    size_t max_pending_;
    uint64_t pos_ = 0;     // where the next byte goes in the archive
    std::string out_;      // written, not yet given to the system
    std::string records_;  // central directory records not yet spooled
    uint64_t spooled_ = 0; // bytes of records in the spool
    uint64_t entries_ = 0;

    // The entry whose data arrive now.
    std::unique_ptr<Meta> meta_;
    uint64_t left_ = 0; // of its declared size
    bool streamed_ = false;
    std::shared_ptr<std::vector<unsigned char>> filling_; // a whole entry's data, while they arrive
    std::vector<std::unique_ptr<Item>> batch_;            // whole entries not yet handed out
    size_t batch_bytes_ = 0;
    std::shared_ptr<std::vector<unsigned char>> block_;
    std::shared_ptr<const std::vector<unsigned char>> previous_;

    // The large entry being written, with what its blocks add up to.
    std::unique_ptr<Meta> writing_;
    uint32_t crc_ = 0;
    uint64_t compressed_ = 0;
    uint64_t size_ = 0;

    bool closed_ = false;
    // Declared last: destroyed first, so that the workers stop before anything above goes.
    std::unique_ptr<OrderedWork> work_;
};

} // namespace zorvik
