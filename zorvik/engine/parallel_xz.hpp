// An .xz stream written by every core: blocks of three dictionaries each (as `xz -T0` cuts them)
// compressed side by side, their sizes in their headers so that a reader can decode them side by
// side too. liblzma's own threaded encoder does the same, but its caller waits inside it for a
// whole block (seconds) and its threads cannot be paused; here every worker looks at the job
// after each 64 KiB of input.
#pragma once

#include <cstdint>

#include "zorvik/engine/block_output.hpp"
#include "zorvik/infra/own_lzma.hpp"

namespace zorvik {

class ParallelXz : public BlockOutput {
public:
    ParallelXz(int fd, uint32_t preset, unsigned threads, const Job *job = nullptr);

    // The input of one block at `preset`.
    static size_t block_size_for(uint32_t preset);

private:
    std::unique_ptr<Block> make_block() override;
    bool account(const Block &block) override;
    std::vector<unsigned char> header() override;
    bool trailer(std::vector<unsigned char> &out) override;

    uint32_t preset_;
    lzma_index_ptr index_;
};

} // namespace zorvik
