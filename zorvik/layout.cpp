#include "zorvik/layout.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "common/own.hpp"
#include "zorvik/i18n.hpp"
#include "zorvik/paths.hpp"

namespace zorvik {

namespace {

using dir_stream = std::unique_ptr<DIR, zv::releaser<closedir>>;

class OwnFd {
public:
    explicit OwnFd(int fd = -1) : fd_(fd) {}
    ~OwnFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnFd(const OwnFd &) = delete;
    OwnFd &operator=(const OwnFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string printf_text(const char *format, const std::string &a, const std::string &b = {})
{
    zv::gstr text(g_strdup_printf(format, a.c_str(), b.c_str()));
    return text.get();
}

int open_folder_at(int at, const std::string &name)
{
    return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in a folder, read through its descriptor.
std::vector<std::string> names_in(int dir_fd)
{
    std::vector<std::string> names;
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    dir_stream d(fdopendir(fd));
    if (!d) {
        ::close(fd);
        return names;
    }
    while (dirent *e = readdir(d.get()))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
            names.emplace_back(e->d_name);
    // Questions come in the order a file manager shows the names, not in the disk's.
    std::sort(names.begin(), names.end());
    return names;
}

// Everything in a folder of ours, gone; through descriptors, so that no swapped-in link is followed
// and no path grows too long.
void remove_contents(int dir_fd)
{
    // Our own folders may have been given read-only modes from the archive.
    fchmod(dir_fd, 0700);
    for (const std::string &name : names_in(dir_fd)) {
        if (unlinkat(dir_fd, name.c_str(), 0) == 0)
            continue;
        OwnFd child(open_folder_at(dir_fd, name));
        if (child.get() < 0)
            continue;
        remove_contents(child.get());
        unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
    }
}

// rename(2) without ever replacing; where the file system cannot promise that, a check just
// before stands in for it.
int rename_noreplace(int from, const std::string &name, int to, const std::string &target)
{
    int rc = renameat2(from, name.c_str(), to, target.c_str(), RENAME_NOREPLACE);
    if (rc == 0 || errno != EINVAL)
        return rc;
    struct stat st;
    if (fstatat(to, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(from, name.c_str(), to, target.c_str());
}

// A folder moved to another parent must be writable itself (its ".." changes); one that the
// archive made read-only is opened up for the move and closed again after it.
template <class Rename>
int move_entry(int from, const std::string &name, Rename rename)
{
    int rc = rename();
    if (rc == 0 || errno != EACCES)
        return rc;
    OwnFd dir(open_folder_at(from, name));
    struct stat st;
    if (dir.get() < 0 || fstat(dir.get(), &st) != 0 || (st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return -1;
    }
    fchmod(dir.get(), (st.st_mode & 07777) | S_IWUSR);
    rc = rename();
    const int err = errno;
    fchmod(dir.get(), st.st_mode & 07777);
    errno = err;
    return rc;
}

class Placer {
public:
    Placer(Job &job, Numbering &numbering) : job_(job), numbering_(numbering) {}

    // Puts `name` from the folder `from` into the folder `to` (shown as `to_path`) as `target`.
    void place(int from, const std::string &name, int to, const std::string &to_path,
               const std::string &target)
    {
        if (move_entry(from, name, [&] { return rename_noreplace(from, name, to, target); }) == 0)
            return;
        if (errno != EEXIST && errno != ENOTEMPTY)
            fail(to_path + "/" + target);
        struct stat mine, theirs;
        if (fstatat(from, name.c_str(), &mine, AT_SYMLINK_NOFOLLOW) != 0)
            fail(to_path + "/" + target);
        const bool taken = fstatat(to, target.c_str(), &theirs, AT_SYMLINK_NOFOLLOW) == 0;
        const bool folders = taken && S_ISDIR(mine.st_mode) && S_ISDIR(theirs.st_mode);
        const bool files = taken && !S_ISDIR(mine.st_mode) && !S_ISDIR(theirs.st_mode);
        // A folder cannot take a file's place, nor a file a folder's, without deleting one of them:
        // both are kept, and there is nothing to ask.
        const Conflict choice = folders || files ? job_.resolve_conflict(to_path + "/" + target, folders)
                                                 : Conflict::keep_both;
        switch (choice) {
        case Conflict::skip: return; // stays in the hidden folder, which goes at the end
        case Conflict::replace:
            if (folders)
                merge(from, name, to, to_path + "/" + target, target);
            else if (renameat(from, name.c_str(), to, target.c_str()) != 0)
                fail(to_path + "/" + target);
            return;
        case Conflict::keep_both: keep_both(from, name, to, to_path, target, S_ISDIR(mine.st_mode)); return;
        }
    }

private:
    // The new folder's entries go into the existing one, each asked about on its own.
    void merge(int from, const std::string &name, int to, const std::string &existing_path,
               const std::string &existing)
    {
        OwnFd mine(open_folder_at(from, name));
        OwnFd theirs(open_folder_at(to, existing));
        if (mine.get() < 0 || theirs.get() < 0)
            fail(existing_path);
        // Ours, and removed at the end: its entries must be able to leave it.
        fchmod(mine.get(), 0700);
        for (const std::string &child : names_in(mine.get()))
            place(mine.get(), child, theirs.get(), existing_path, child);
    }

    void keep_both(int from, const std::string &name, int to, const std::string &to_path,
                   const std::string &target, bool folder)
    {
        int n = numbering_.first(to_path, target);
        for (int probes = 0; probes <= 100000; ++probes, ++n) {
            const std::string numbered = numbered_name(target, n, folder);
            if (move_entry(from, name, [&] { return rename_noreplace(from, name, to, numbered); }) == 0) {
                numbering_.taken(to_path, target, n);
                return;
            }
            if (errno != EEXIST && errno != ENOTEMPTY)
                fail(to_path + "/" + numbered);
        }
        throw Failure(printf_text(_("No free name is left for \"%s\"."), target));
    }

    [[noreturn]] void fail(const std::string &path)
    {
        throw Failure(printf_text(_("\"%s\" cannot be put in place: %s."), path, g_strerror(errno)));
    }

    Job &job_;
    Numbering &numbering_;
};

} // namespace

std::string folder_name_for(const std::string &archive_name)
{
    // Compressed tars, whose two parts name one type; for others the last extension goes.
    static constexpr std::array<std::string_view, 9> two_part = {".tar.gz",  ".tar.bz2", ".tar.xz",
                                                                 ".tar.zst", ".tar.lz",  ".tar.lzma",
                                                                 ".tar.lzo", ".tar.Z",   ".tar.lz4"};
    for (std::string_view ext : two_part)
        if (archive_name.size() > ext.size() &&
            g_ascii_strcasecmp(archive_name.c_str() + archive_name.size() - ext.size(),
                               std::string(ext).c_str()) == 0)
            return archive_name.substr(0, archive_name.size() - ext.size());
    const size_t dot = archive_name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < archive_name.size())
        return archive_name.substr(0, dot);
    return archive_name;
}

bool is_archive_folder(const std::string &archive, const std::string &destination)
{
    struct stat a, d;
    return stat(dir_name(archive).c_str(), &a) == 0 && stat(destination.c_str(), &d) == 0 &&
        a.st_dev == d.st_dev && a.st_ino == d.st_ino;
}

Staging::Staging(int dest_fd, const std::string &dest_path, const std::string &archive_name)
    : dest_fd_(dest_fd), dest_path_(dest_path), archive_name_(archive_name)
{
    for (int tries = 0; fd_ < 0; ++tries) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
        std::string name = "." + archive_name + ".zorvik-" + suffix;
        if (mkdirat(dest_fd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST && tries < 100)
                continue;
            throw Failure(printf_text(_("Nothing can be extracted into the folder \"%s\": %s."), dest_path,
                                      g_strerror(errno)));
        }
        fd_ = open_folder_at(dest_fd, name);
        if (fd_ < 0 || fstat(fd_, &st_) != 0) {
            const int err = errno;
            unlinkat(dest_fd, name.c_str(), AT_REMOVEDIR);
            throw Failure(printf_text(_("Nothing can be extracted into the folder \"%s\": %s."), dest_path,
                                      g_strerror(err)));
        }
        name_ = name;
    }
}

Staging::~Staging()
{
    // Only the folder we made: whatever took its name since is left alone.
    OwnFd here(moved_ ? -1 : open_folder_at(dest_fd_, name_));
    struct stat st;
    if (here.get() >= 0 && fstat(here.get(), &st) == 0 && st.st_dev == st_.st_dev &&
        st.st_ino == st_.st_ino) {
        remove_contents(here.get());
        unlinkat(dest_fd_, name_.c_str(), AT_REMOVEDIR);
    }
    ::close(fd_);
}

void Staging::place(Job &job, bool own_folder)
{
    Placer placer(job, numbering_);
    const std::vector<std::string> top = names_in(fd_);
    if (own_folder && top.size() > 1) {
        // The hidden folder becomes the archive's folder, with a new folder's mode.
        fchmod(fd_, 0777 & ~saved_umask);
        const std::string folder = folder_name_for(archive_name_);
        struct stat st;
        if (rename_noreplace(dest_fd_, name_, dest_fd_, folder) == 0) {
            moved_ = true;
            return;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            throw Failure(printf_text(_("\"%s\" cannot be put in place: %s."), dest_path_ + "/" + folder,
                                      g_strerror(errno)));
        placer.place(dest_fd_, name_, dest_fd_, dest_path_, folder);
        // Kept beside the existing one under a numbered name: no longer ours to remove.
        if (fstatat(dest_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            moved_ = true;
        return;
    }
    for (const std::string &name : top)
        placer.place(fd_, name, dest_fd_, dest_path_, name);
}

} // namespace zorvik
