// Reaching a folder below one that is held open, one name at a time and never through a symbolic
// link, so that no other program can send the work elsewhere by swapping a folder for a link, and
// so that depth is no limit (a path of more than PATH_MAX bytes is never given to the kernel).
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "zorvik/own_fd.hpp"

namespace zorvik {

// Splits "a/b/c" into its names; empty names and "." are dropped.
std::vector<std::string> path_names(std::string_view rel);

class FolderWalk {
public:
    explicit FolderWalk(int root) : root_(root) {}
    FolderWalk(const FolderWalk &) = delete;
    FolderWalk &operator=(const FolderWalk &) = delete;

    // The folder named by the first `count` of `names` below the root (the root itself for 0),
    // or -1 with errno set (ELOOP for a link, ENOTDIR for something else, ENOENT ...). The
    // descriptor stays valid until the next call. `failed_at` gets the index of the name that
    // could not be opened.
    int open(const std::vector<std::string> &names, size_t count, size_t *failed_at = nullptr);

    // Lets go of every folder held.
    void clear();

private:
    // The first levels of the last path stay open, so that neighbouring entries cost one call.
    static constexpr size_t held_levels = 64;

    int root_;
    std::vector<std::string> names_;
    std::vector<unique_fd> fds_; // fds_[i] is names_[0..i]
    unique_fd deep_;             // below the held levels: the last one only
};

// Identity of something this program made, to check that it is still the same before acting on it.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity &) const = default;
};
inline Identity identity_of(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
}

} // namespace zorvik
