// Reaching a folder below one that is held open, one name at a time and never through a symbolic
// link, so that no other program can send the work elsewhere by swapping a folder for a link, and
// so that depth is no limit (a path of more than PATH_MAX bytes is never given to the kernel).
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

// The folder `name` in the folder open as `at`, never through a symbolic link; -1 with errno set.
int open_folder_at(int at, const char *name);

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

// The walk stands in one folder below the root at a time, and every move costs what the distance
// moved costs: a tree 10,000 folders deep is walked in 10,000 steps, never in 10,000 walks down
// from the top, and with a bounded number of descriptors.
class FolderWalk {
public:
    explicit FolderWalk(int root) : root_(root) {}
    FolderWalk(const FolderWalk &) = delete;
    FolderWalk &operator=(const FolderWalk &) = delete;

    // The folder named by the first `count` of `names` below the root (the root itself for 0),
    // or -1 with errno set (ELOOP for a link, ENOTDIR for something else, ENOENT ...). The
    // descriptor stays valid until the walk moves. On failure `failed_at` gets the index of the
    // name that could not be opened, and the walk stands in the folder above it.
    int open(const std::vector<std::string> &names, size_t count, size_t *failed_at = nullptr);

    // One folder down, by its name in the folder the walk stands in; -1 with errno set, and the
    // walk where it was.
    int descend(const std::string &name);
    // One folder up; -1 at the root, or when the folders above were changed so that they cannot
    // be reached again.
    int ascend();

    // The folder the walk stands in, how deep, and its name there (empty at the root).
    int current() const;
    size_t depth() const { return names_.size(); }
    const std::string &leaf() const;
    // What the folder the walk stands in is (nothing known of the root).
    Identity current_id() const { return ids_.empty() ? Identity{} : ids_.back(); }

    // Back to the root, letting go of every folder held.
    void clear();

private:
    // The first levels stay open, so that neighbouring entries cost no call at all; deeper ones
    // are climbed through "..", each folder reached checked against the one walked through.
    static constexpr size_t held_levels = 64;

    bool climb_to(size_t level);

    int root_;
    std::vector<std::string> names_; // the path the walk stands at
    std::vector<Identity> ids_;      // of each folder on it
    std::vector<unique_fd> fds_;     // fds_[i] is names_[0..i], for the held levels
    unique_fd deep_;                 // the folder the walk stands in, below the held levels
};

// The names in the folder open as `dir_fd`, in the order the disk gives them.
std::vector<std::string> folder_names(int dir_fd);

// Everything inside the folder open as `dir_fd`, which is ours, gone: through descriptors, so that
// no link another program put there is followed, in as many steps as there are entries and with
// a bounded number of descriptors, however deep. Best effort: what cannot be removed stays.
void remove_contents(int dir_fd);

} // namespace zorvik
