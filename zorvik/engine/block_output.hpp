// A compressed stream written by every core, behind an archive writer that writes it uncompressed
// (libarchive's own compressors run on the one thread that also reads the files): the input is cut
// into blocks that workers compress side by side, and the calling thread writes the compressed
// blocks in order, between the format's header and trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zorvik/infra/job.hpp"
#include "zorvik/engine/ordered_work.hpp"

namespace zorvik {

class BlockOutput {
public:
    virtual ~BlockOutput() = default;
    BlockOutput(const BlockOutput &) = delete;
    BlockOutput &operator=(const BlockOutput &) = delete;

    // Both give false on a write error, with errno set (ECANCELED after the job was cancelled).
    bool write(const void *data, size_t size);
    // Compresses what is left and writes the trailer.
    bool finish();

    struct Block : OrderedWork::Task {
        std::shared_ptr<const std::vector<unsigned char>> input;
        std::shared_ptr<const std::vector<unsigned char>> previous; // when the format keeps it
        bool last = false;
        std::vector<unsigned char> output;
        int error = 0; // an errno value when the worker could not do it
    };

protected:
    // `keep_previous`: each block also gets the input of the one before it.
    BlockOutput(int fd, size_t block_size, unsigned threads, size_t max_pending, bool keep_previous,
                const Job *job);

    virtual std::unique_ptr<Block> make_block() = 0;
    // Called in order, for each compressed block before it is written; false with errno set when
    // the stream cannot go on.
    virtual bool account(const Block &block) = 0;
    virtual std::vector<unsigned char> header() = 0;
    // False with errno set when it cannot be made.
    virtual bool trailer(std::vector<unsigned char> &out) = 0;

    // Every block carries what its worker needs (see make_block), so that nothing a worker uses
    // goes before the workers stop.
    std::unique_ptr<OrderedWork> work_;

private:
    void submit(bool last);
    bool write_block(std::unique_ptr<OrderedWork::Task> task);
    bool write_header();

    int fd_;
    size_t block_size_;
    size_t max_pending_;
    bool keep_previous_;
    bool header_written_ = false;
    std::vector<unsigned char> current_;
    std::shared_ptr<const std::vector<unsigned char>> previous_;
};

} // namespace zorvik
