// A gzip stream written by every core: blocks deflated side by side, each primed with the 32 KiB
// before it, and joined in order into one ordinary gzip member, as pigz does.
#pragma once

#include <cstdint>
#include <vector>

#include "zorvik/engine/block_output.hpp"

namespace zorvik {

// Whether deflate would gain next to nothing on `data` (photos, video, what is compressed already),
// judged from its first 32 KiB by libdeflate's fastest level: such data are stored, not searched
// for matches at a few tens of MB/s.
bool looks_incompressible(const unsigned char *data, size_t size);

// One piece of a deflate stream that others are joined to: `input` deflated at zlib's `level`,
// primed with the last 32 KiB of `previous`, ending on a byte boundary (a sync flush) unless it is
// the `last`, which ends the stream; or, for data that would not shrink, stored blocks. False
// when memory ran out.
bool deflate_piece(const std::vector<unsigned char> &input, const std::vector<unsigned char> *previous,
                   bool last, int level, std::vector<unsigned char> &output);

class ParallelGzip : public BlockOutput {
public:
    ParallelGzip(int fd, int level, unsigned threads, const Job *job = nullptr);

    static constexpr size_t block_size = 128 << 10;

private:
    std::unique_ptr<Block> make_block() override;
    bool account(const Block &block) override;
    std::vector<unsigned char> header() override;
    bool trailer(std::vector<unsigned char> &out) override;

    int level_;
    uint32_t crc_ = 0;
    uint64_t total_ = 0;
};

} // namespace zorvik
