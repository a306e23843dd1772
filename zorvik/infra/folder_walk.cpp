/*
 * Walks a folder tree by descriptor, one name at a time, and empties folders with such a walk.
 * descend() lengthens the path and climb_to() shortens it; open() and ascend() are built on these
 * two. Names, identities and descriptors have to change together, because current() picks its
 * descriptor by comparing how many names and held descriptors there are.
 */
#include "zorvik/infra/folder_walk.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>

namespace zorvik {

namespace {} // namespace

int open_folder_at(int at, const char *name)
{
    // O_NOFOLLOW guards only the last component of a path, so `name` has to be a single name.
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void FolderWalk::clear()
{
    deep_.reset();
    fds_.clear();
    names_.clear();
    ids_.clear();
}

int FolderWalk::current() const
{
    if (names_.empty())
        return root_;
    // At depth 64 the last held descriptor is the current folder; at depth 65 there are still 64
    // held, so deep_ is.
    return names_.size() <= fds_.size() ? fd_of(fds_.back()) : fd_of(deep_);
}

const std::string &FolderWalk::leaf() const
{
    static const std::string none;
    return names_.empty() ? none : names_.back();
}

bool FolderWalk::climb_to(size_t level)
{
    if (level >= names_.size())
        return true;
    // From depth 70 to level 10, closing deep_ and the tail of fds_ is enough: fds_[9] is then
    // current.
    if (level <= fds_.size()) {
        deep_.reset();
        fds_.resize(level);
        names_.resize(level);
        ids_.resize(level);
        return true;
    }
    while (names_.size() > level) {
        unique_fd up = adopt_fd(openat(fd_of(deep_), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        // The level here is at least 1, so there are at least two names and the parent's index is
        // in range.
        if (!up || fstat(fd_of(up), &st) != 0 || identity_of(st) != ids_[names_.size() - 2]) {
            // Moved meanwhile: walked down again by name from the top, as if for the first time.
            std::vector<std::string> path(names_.begin(), names_.begin() + long(level));
            clear();
            for (const std::string &name : path)
                if (descend(name) < 0)
                    return false;
            return true;
        }
        names_.pop_back();
        ids_.pop_back();
        deep_ = std::move(up);
        if (names_.size() == fds_.size())
            deep_.reset(); // the held level above took over
    }
    return true;
}

int FolderWalk::descend(const std::string &name)
{
    unique_fd fd = adopt_fd(open_folder_at(current(), name.c_str()));
    struct stat st;
    if (!fd || fstat(fd_of(fd), &st) != 0)
        return -1;
    names_.push_back(name);
    ids_.push_back(identity_of(st));
    // Replacing deep_ closes the folder above it, which is from then on reached only through "..".
    if (fds_.size() + 1 == names_.size() && fds_.size() < held_levels)
        fds_.push_back(std::move(fd));
    else
        deep_ = std::move(fd);
    return current();
}

int FolderWalk::ascend()
{
    if (names_.empty() || !climb_to(names_.size() - 1)) {
        errno = ENOENT;
        return -1;
    }
    return current();
}

int FolderWalk::open(const std::vector<std::string> &names, size_t count, size_t *failed_at)
{
    size_t keep = 0;
    // Only the differing part is walked: from a/b/c to a/b/d, keep is 2, so one climb and one
    // descent.
    while (keep < count && keep < names_.size() && names_[keep] == names[keep])
        ++keep;
    // A failed climb can leave the walk partway down the old path, so it starts again from the
    // root.
    if (!climb_to(keep)) {
        clear();
        keep = 0;
    }
    for (size_t i = keep; i < count; ++i) {
        if (descend(names[i]) < 0) {
            const int err = errno;
            if (failed_at)
                *failed_at = i;
            errno = err;
            return -1;
        }
    }
    return current();
}

std::vector<std::string> folder_names(int dir_fd)
{
    std::vector<std::string> names;
    dir_stream d = read_folder_at(dir_fd);
    if (!d)
        return names;
    // The copy shares its position with every earlier reading of the folder.
    rewinddir(d.get());
    while (dirent *e = readdir(d.get()))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
            names.emplace_back(e->d_name);
    return names;
}

// The list `pending` has one entry per level from the root to where the walk stands, naming the
// folders still to visit there. A folder is removed from its parent once its own list has run out.
void remove_contents(int dir_fd)
{
    // The folders in it, emptied of everything else; their names are what is left to do there.
    auto empty_out = [](int fd) {
        // Our own folders may have been given read-only modes.
        (void)fchmod(fd, 0700);
        std::vector<std::string> folders;
        for (std::string &name : folder_names(fd))
            if (unlinkat(fd, name.c_str(), 0) != 0 && errno == EISDIR)
                folders.push_back(std::move(name));
        return folders;
    };
    FolderWalk walk(dir_fd);
    std::vector<std::vector<std::string>> pending;
    pending.push_back(empty_out(dir_fd));
    while (!pending.empty()) {
        std::vector<std::string> &todo = pending.back();
        if (todo.empty()) {
            pending.pop_back();
            if (pending.empty())
                break;
            // A copy, because ascend() drops the name that leaf() refers to.
            const std::string name = walk.leaf();
            const int up = walk.ascend();
            if (up < 0)
                return;
            (void)unlinkat(up, name.c_str(), AT_REMOVEDIR);
            continue;
        }
        const std::string name = std::move(todo.back());
        todo.pop_back();
        int fd = walk.descend(name);
        // A folder that its mode keeps shut gets 0700 and one more try; if that fails too, it is
        // skipped and stays.
        if (fd < 0 && errno == EACCES &&
            fchmodat(walk.current(), name.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0)
            fd = walk.descend(name);
        if (fd >= 0)
            pending.push_back(empty_out(fd));
    }
}

} // namespace zorvik
