// liblzma's state in the project's ownership idiom (see common/own.hpp): released with its holder.
#pragma once

#include <lzma.h>
#include <memory>

#include "common/own.hpp"

namespace zorvik {

inline void end_lzma_index(lzma_index *index)
{
    lzma_index_end(index, nullptr);
}
using lzma_index_ptr = std::unique_ptr<lzma_index, zv::releaser<end_lzma_index>>;

// A coder: a struct of liblzma's, not a pointer, so a holder of its own.
class LzmaCoder {
public:
    LzmaCoder() = default;
    ~LzmaCoder() { lzma_end(&stream_); }
    LzmaCoder(const LzmaCoder &) = delete;
    LzmaCoder &operator=(const LzmaCoder &) = delete;
    lzma_stream *get() { return &stream_; }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

} // namespace zorvik
