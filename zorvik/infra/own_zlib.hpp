// zlib's inflate state in the project's ownership idiom (see common/own.hpp): ended with its holder.
#pragma once

#include <zlib.h>

namespace zorvik {

// A struct of zlib's, not a pointer, so a holder of its own; `window_bits` as inflateInit2 takes
// them (-15: raw deflate, 15 + 16: a gzip member).
class Inflater {
public:
    explicit Inflater(int window_bits) : open_(inflateInit2(&stream_, window_bits) == Z_OK) {}
    ~Inflater()
    {
        if (open_)
            inflateEnd(&stream_);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    // Whether zlib had the memory for it.
    bool open() const { return open_; }
    z_stream *get() { return &stream_; }

private:
    z_stream stream_{};
    bool open_;
};

} // namespace zorvik
