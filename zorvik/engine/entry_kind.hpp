// What an archive's entry is, and what extraction made of it on disk.
#pragma once

#include <cstdint>

namespace zorvik {

// One byte: extraction keeps one per entry, and an archive may hold millions.
enum class EntryKind : uint8_t {
    file,
    folder,
    symlink,
    hard_link, // a second name for an entry before it; listed as such, made as a file's name
    fifo,      // a named pipe
    other,     // a device or socket: listed, never made
};

} // namespace zorvik
