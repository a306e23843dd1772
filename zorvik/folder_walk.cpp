/*
 * Walks down from the root descriptor one openat per name, starting from the deepest folder that
 * the previous call left open and both paths share.
 */
#include "zorvik/folder_walk.hpp"

#include <cerrno>
#include <fcntl.h>

#include "zorvik/paths.hpp"

namespace zorvik {

std::vector<std::string> path_names(std::string_view rel)
{
    std::vector<std::string> names;
    for (std::string_view name : split_path(rel))
        if (!name.empty() && name != ".")
            names.emplace_back(name);
    return names;
}

void FolderWalk::clear()
{
    deep_.reset();
    fds_.clear();
    names_.clear();
}

int FolderWalk::open(const std::vector<std::string> &names, size_t count, size_t *failed_at)
{
    deep_.reset();
    size_t keep = 0;
    while (keep < count && keep < names_.size() && names_[keep] == names[keep])
        ++keep;
    // Drops the levels that differ: after a/b/c, asking for a/b/d keeps a and b and opens only d.
    fds_.resize(keep);
    names_.resize(keep);
    int at = keep > 0 ? fd_of(fds_.back()) : root_;
    for (size_t i = keep; i < count; ++i) {
        int fd = openat(at, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Saved because closing deep_ can overwrite errno.
            const int err = errno;
            deep_.reset();
            if (failed_at)
                *failed_at = i;
            errno = err;
            return -1;
        }
        if (fds_.size() == i && fds_.size() < held_levels) {
            fds_.push_back(adopt_fd(fd));
            names_.push_back(names[i]);
        } else {
            // The assignment closes the previous deep folder, which is safe only now that openat
            // has used it as the parent.
            deep_ = adopt_fd(fd);
        }
        at = fd;
    }
    return at;
}

} // namespace zorvik
