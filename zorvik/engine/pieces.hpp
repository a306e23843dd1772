// Bytes gathered into pieces of one size, each handed on once full: the compressors' blocks, the
// writing thread's pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zorvik {

// Appends `data` to `current`; each time `current` holds `piece_size` bytes, `full()` takes it
// (and leaves `current` empty, or holding a spare vector). False as soon as `full()` is.
template <typename Full>
bool fill_pieces(std::vector<unsigned char> &current, size_t piece_size, const void *data, size_t size,
                 Full full)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        if (current.capacity() < piece_size)
            current.reserve(piece_size);
        const size_t n = std::min(size, piece_size - current.size());
        current.insert(current.end(), p, p + n);
        p += n;
        size -= n;
        if (current.size() == piece_size && !full())
            return false;
    }
    return true;
}

} // namespace zorvik
