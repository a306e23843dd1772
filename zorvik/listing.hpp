// The entries of an archive, as the open form shows them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "zorvik/job.hpp"

namespace zorvik {

struct ListedEntry {
    std::string path;
    char kind;    // 'f' file, 'd' folder, 'l' link, 'h' hard link, '?' other
    int64_t size; // -1 when the archive does not say
    time_t mtime; // 0 when the archive does not say
};

std::vector<ListedEntry> list_archive(const std::string &path, Job &job);

// "   12345  2024-05-01 10:00  dir/file": one line of the listing without a window.
std::string listing_line(const ListedEntry &entry);

} // namespace zorvik
