// How much the files of an archive hold, where the archive says so before a byte of them is read:
// zip (its central directory) and 7z (its header). For the check of free room before extraction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// The sum of the sizes of the archive's files (those in `selection`, when it is not empty), or
// nothing when the archive does not say it up front or cannot be read so (a password, 7-Zip).
std::optional<uint64_t> declared_size(const std::string &archive, const std::vector<std::string> &selection);

} // namespace zorvik
