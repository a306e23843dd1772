// An archive written as a set of volumes, each of a size the user chose: "photos.7z.001",
// "photos.7z.002"... as 7-Zip cuts any archive, which it and this program read back as one
// (volumes.hpp reads such sets). Each volume is made as a hidden file beside its name and renamed
// to it only when the whole set is written, so that no half-written set is ever seen under the
// user's names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvik {

class TempBeside;

// "photos.7z.003" for ("photos.7z", 3).
std::string volume_name(const std::string &archive_path, int number);

class VolumeOutput {
public:
    // The set of `archive_path` (its volumes' names are made from it), of `size` bytes a volume.
    VolumeOutput(std::string archive_path, uint64_t size);
    ~VolumeOutput();
    VolumeOutput(const VolumeOutput &) = delete;
    VolumeOutput &operator=(const VolumeOutput &) = delete;

    // Appends to the set, beginning new volumes as each fills up; false on an error, with errno
    // set.
    bool write(const void *data, size_t size);

    // Puts every volume in place (on disk first, when `replaces`: an older set goes), and removes
    // the volumes of an older set of that name that this one has no counterpart for. Throws
    // Failure.
    void commit(bool replaces);

    size_t count() const { return parts_.size(); }

private:
    bool begin_volume();

    std::string archive_path_;
    uint64_t size_;
    uint64_t used_ = 0; // of the last volume
    std::vector<std::unique_ptr<TempBeside>> parts_;
};

} // namespace zorvik
