#include "zorvik/layout.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "zorvik/conflicts.hpp"
#include "zorvik/folder_walk.hpp"
#include "zorvik/i18n.hpp"
#include "zorvik/messages.hpp"
#include "zorvik/own_fd.hpp"
#include "zorvik/paths.hpp"

namespace zorvik {

namespace {

int open_folder_at(int at, const std::string &name)
{
    return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in a folder, read through its descriptor.
std::vector<std::string> names_in(int dir_fd)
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
        unique_fd child = adopt_fd(open_folder_at(dir_fd, name));
        if (!child)
            continue;
        remove_contents(fd_of(child));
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
    unique_fd dir = adopt_fd(open_folder_at(from, name));
    struct stat st;
    if (!dir || fstat(fd_of(dir), &st) != 0 || (st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return -1;
    }
    (void)fchmod(fd_of(dir), (st.st_mode & 07777) | S_IWUSR);
    rc = rename();
    const int err = errno;
    (void)fchmod(fd_of(dir), st.st_mode & 07777);
    errno = err;
    return rc;
}

class Placer {
public:
    Placer(Job &job, Numbering &numbering) : job_(job), numbering_(numbering) {}

    // Puts `name` from the folder `from` into the folder `to` (shown as `to_path`) as `target`.
    // Gives the name it got there when it was moved whole; nothing when it was skipped or its
    // entries went into a folder of that name.
    std::optional<std::string> place(int from, const std::string &name, int to, const std::string &to_path,
                                     const std::string &target)
    {
        if (move_entry(from, name, [&] { return rename_noreplace(from, name, to, target); }) == 0)
            return target;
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
        const Conflict choice = folders || files
            ? job_.resolve_conflict({to_path + "/" + target, folders, side_of(theirs), side_of(mine)})
            : Conflict::keep_both;
        switch (choice) {
        case Conflict::skip: return std::nullopt; // stays in the hidden folder, which goes at the end
        case Conflict::replace:
            if (folders) {
                merge(from, name, to, to_path + "/" + target, target);
                return std::nullopt;
            }
            if (renameat(from, name.c_str(), to, target.c_str()) != 0)
                fail(to_path + "/" + target);
            return target;
        case Conflict::keep_both: return keep_both(from, name, to, to_path, target, S_ISDIR(mine.st_mode));
        }
        return std::nullopt;
    }

private:
    // The new folder's entries go into the existing one, each asked about on its own.
    void merge(int from, const std::string &name, int to, const std::string &existing_path,
               const std::string &existing)
    {
        unique_fd mine = adopt_fd(open_folder_at(from, name));
        unique_fd theirs = adopt_fd(open_folder_at(to, existing));
        if (!mine || !theirs)
            fail(existing_path);
        // Ours, and removed at the end: its entries must be able to leave it.
        (void)fchmod(fd_of(mine), 0700);
        for (const std::string &child : names_in(fd_of(mine)))
            (void)place(fd_of(mine), child, fd_of(theirs), existing_path, child);
    }

    std::string keep_both(int from, const std::string &name, int to, const std::string &to_path,
                          const std::string &target, bool folder)
    {
        int n = numbering_.first(to_path, target);
        for (int probes = 0; probes <= 100000; ++probes, ++n) {
            const std::string numbered = numbered_name(target, n, folder);
            if (move_entry(from, name, [&] { return rename_noreplace(from, name, to, numbered); }) == 0) {
                numbering_.taken(to_path, target, n);
                return numbered;
            }
            if (errno != EEXIST && errno != ENOTEMPTY)
                fail(to_path + "/" + numbered);
        }
        throw Failure(say(_("No free name is left for \"%s\"."), target));
    }

    [[noreturn]] void fail(const std::string &path)
    {
        throw Failure(cannot(Cannot::put_in_place, path, errno));
    }

    Job &job_;
    Numbering &numbering_;
};

// Makes the link at `rel` below `root` say `target` instead, while it is still the link made: a
// new link beside it, renamed over it.
void relink(int root, const std::string &rel, Identity id, const std::string &target)
{
    const auto names = path_names(rel);
    FolderWalk walk(root);
    const int parent = walk.open(names, names.size() - 1);
    struct stat st;
    if (parent < 0 || fstatat(parent, names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode) || identity_of(st) != id)
        throw Failure(say(_("\"%s\" was changed by another program while it was being extracted."), rel));
    for (int tries = 0;; ++tries) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
        const std::string temp = ".zorvik-link-" + std::string(suffix);
        if (symlinkat(target.c_str(), parent, temp.c_str()) == 0) {
            if (renameat(parent, temp.c_str(), parent, names.back().c_str()) != 0) {
                const int err = errno;
                (void)unlinkat(parent, temp.c_str(), 0);
                throw Failure(cannot(Cannot::put_in_place, rel, err));
            }
            return;
        }
        if (errno != EEXIST || tries > 100)
            throw Failure(cannot(Cannot::create, rel, errno));
    }
}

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
    // The archive's name says whose the folder is; cut on a whole character, so that the longest
    // name a file system takes still leaves room for the rest.
    std::string hint = archive_name.substr(0, std::min<size_t>(archive_name.size(), 160));
    while (hint.size() < archive_name.size() && !hint.empty() && (archive_name[hint.size()] & 0xC0) == 0x80)
        hint.pop_back();
    for (int tries = 0; !fd_; ++tries) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
        std::string name = "." + hint + ".zorvik-" + suffix;
        if (mkdirat(dest_fd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST && tries < 100)
                continue;
            throw Failure(folder_cannot(Cannot::write, dest_path, errno));
        }
        unique_fd made = adopt_fd(open_folder_at(dest_fd, name));
        struct stat st;
        if (!made || fstat(fd_of(made), &st) != 0) {
            const int err = errno;
            (void)unlinkat(dest_fd, name.c_str(), AT_REMOVEDIR);
            throw Failure(folder_cannot(Cannot::write, dest_path, err));
        }
        id_ = identity_of(st);
        fd_ = std::move(made);
        name_ = name;
    }
}

bool Staging::still_named() const
{
    struct stat st;
    return fstatat(dest_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        identity_of(st) == id_;
}

Staging::~Staging()
{
    if (moved_)
        return;
    // What is left inside is ours, reached through the folder held open wherever it is now; its
    // name goes only while it still names that folder: whatever took the name since is left alone.
    remove_contents(fd_of(fd_));
    if (still_named())
        (void)unlinkat(dest_fd_, name_.c_str(), AT_REMOVEDIR);
}

void Staging::place(Job &job, bool own_folder, const std::vector<StagedLink> &links)
{
    Placer placer(job, numbering_);
    const std::vector<std::string> top = names_in(fd());
    if (own_folder && top.size() > 1) {
        // The hidden folder is moved by its name: only while that is still the folder we made.
        if (!still_named())
            throw Failure(say(_("\"%s\" was changed by another program while it was being extracted."),
                              dest_path_ + "/" + name_));
        // The hidden folder becomes the archive's folder, with a new folder's mode.
        (void)fchmod(fd(), 0777 & ~saved_umask);
        const std::string folder = folder_name_for(archive_name_);
        struct stat st;
        if (rename_noreplace(dest_fd_, name_, dest_fd_, folder) == 0) {
            moved_ = true;
            return;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            throw Failure(cannot(Cannot::put_in_place, dest_path_ + "/" + folder, errno));
        (void)placer.place(dest_fd_, name_, dest_fd_, dest_path_, folder);
        // Kept beside the existing one under a numbered name: no longer ours to remove.
        if (fstatat(dest_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            moved_ = true;
        return;
    }
    std::map<std::string, std::string> whole; // top-level names moved whole, and what they became
    std::map<std::string, std::string> renamed;
    for (const std::string &name : top)
        if (auto got = placer.place(fd(), name, dest_fd_, dest_path_, name)) {
            whole.emplace(name, *got);
            if (*got != name)
                renamed.emplace(name, *got);
        }
    // A name at the top that the archive does not have but the destination does is the user's: a
    // link into it leads to a free numbered name instead, as if the archive had held it.
    const std::set<std::string> ours(top.begin(), top.end());
    auto rename = [&](const std::string &name, bool more) {
        auto found = renamed.find(name);
        if (found != renamed.end())
            return found->second;
        struct stat st;
        if (ours.count(name) || fstatat(dest_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return name;
        std::string free = name;
        for (int n = 2; n <= 100000 && fstatat(dest_fd_, free.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n)
            free = numbered_name(name, n, more);
        renamed.emplace(name, free);
        return free;
    };
    for (const StagedLink &link : links) {
        auto names = path_names(link.rel);
        auto top_is = whole.find(names.front());
        if (top_is == whole.end())
            continue; // not placed, or put into a folder of the user's, whose links are left alone
        const std::string target = retarget(names.size() - 1, link.target, rename);
        if (target == link.target)
            continue;
        names.front() = top_is->second;
        std::string rel;
        for (const std::string &n : names)
            rel += (rel.empty() ? "" : "/") + n;
        relink(dest_fd_, rel, link.id, target);
    }
}

} // namespace zorvik
