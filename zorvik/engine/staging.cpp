#include "zorvik/engine/staging.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <map>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <set>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "zorvik/engine/conflicts.hpp"
#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/infra/hidden.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/infra/process.hpp"

namespace zorvik {

namespace {

// The names in a folder, read through its descriptor, in the order a file manager shows them, which
// is the order the questions come in.
std::vector<std::string> names_in(int dir_fd)
{
    std::vector<std::string> names = folder_names(dir_fd);
    std::sort(names.begin(), names.end());
    return names;
}

class Placer {
public:
    // `moved(to, name)` hears of everything moved whole, to `name` in the folder open as `to`.
    Placer(Job &job, Numbering &numbering, std::function<void(int to, const std::string &name)> moved)
        : job_(job), numbering_(numbering), moved_(std::move(moved))
    {}

    // Puts `name` from the folder `from` into the folder `to` (shown as `to_path`) as `target`.
    // Gives the name it got there when it was moved whole; nothing when it was skipped or its
    // entries went into a folder of that name.
    std::optional<std::string> move_in(int from, const std::string &name, int to, const std::string &to_path,
                                       const std::string &target)
    {
        if (rename_noreplace(from, name, to, target) == 0) {
            moved_(to, target);
            return target;
        }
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
            moved_(to, target);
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
        unique_fd mine = adopt_fd(open_folder_at(from, name.c_str()));
        unique_fd theirs = adopt_fd(open_folder_at(to, existing.c_str()));
        if (!mine || !theirs)
            fail(existing_path);
        for (const std::string &child : names_in(fd_of(mine)))
            (void)move_in(fd_of(mine), child, fd_of(theirs), existing_path, child);
    }

    std::string keep_both(int from, const std::string &name, int to, const std::string &to_path,
                          const std::string &target, bool folder)
    {
        int n = numbering_.first(to_path, target);
        for (int probes = 0; probes <= 100000; ++probes, ++n) {
            const std::string numbered = numbered_name(target, n, folder);
            if (rename_noreplace(from, name, to, numbered) == 0) {
                numbering_.taken(to_path, target, n);
                moved_(to, numbered);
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
    std::function<void(int, const std::string &)> moved_;
};

// Makes the link `names` below `root` say `target` instead, while it is still the link made: a new
// link beside it, renamed over it.
void relink(int root, const std::vector<std::string> &names, Identity id, const std::string &target)
{
    FolderWalk walk(root);
    const int parent = walk.open(names, names.size() - 1);
    struct stat st;
    if (parent < 0 || fstatat(parent, names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode) || identity_of(st) != id)
        changed_meanwhile(join_names(names));
    for (int tries = 0;; ++tries) {
        const std::string temp = hidden_name(parent, names.back());
        if (symlinkat(target.c_str(), parent, temp.c_str()) == 0) {
            if (renameat(parent, temp.c_str(), parent, names.back().c_str()) != 0) {
                const int err = errno;
                (void)unlinkat(parent, temp.c_str(), 0);
                throw Failure(cannot(Cannot::put_in_place, join_names(names), err));
            }
            return;
        }
        if (errno != EEXIST || tries > 100)
            throw Failure(cannot(Cannot::create, join_names(names), errno));
    }
}

struct IdentityHash {
    size_t operator()(const Identity &id) const noexcept
    {
        return std::hash<uint64_t>{}(uint64_t(id.ino) * 0x9e3779b97f4a7c15ull ^ uint64_t(id.dev));
    }
};

// The folders of a made tree: those in each folder (and at the top), and each by its identity;
// by the folders' own numbers, so that the files, mostly far more, cost nothing here.
class Folders {
public:
    explicit Folders(const MadeTree &tree) : tree_(tree), n_(tree.folders.size())
    {
        start_.assign(n_ + 2, 0);
        for (size_t i = 0; i < tree.nodes.size(); ++i)
            if (tree.nodes[i].kind == EntryKind::folder) {
                ++start_[slot(tree.nodes[i].parent) + 1];
                by_id_.emplace(tree.id(uint32_t(i)), uint32_t(i));
            }
        for (size_t i = 1; i < start_.size(); ++i)
            start_[i] += start_[i - 1];
        inner_.resize(start_.back());
        std::vector<size_t> fill(start_.begin(), start_.end() - 1);
        for (size_t i = 0; i < tree.nodes.size(); ++i)
            if (tree.nodes[i].kind == EntryKind::folder)
                inner_[fill[slot(tree.nodes[i].parent)]++] = uint32_t(i);
    }

    std::span<const uint32_t> in(uint32_t node) const
    {
        const size_t s = slot(node);
        return {inner_.data() + start_[s], start_[s + 1] - start_[s]};
    }

    std::optional<uint32_t> by_identity(Identity id) const
    {
        auto found = by_id_.find(id);
        if (found == by_id_.end())
            return std::nullopt;
        return found->second;
    }

    // Every folder below `start`, where the walk stands, checked on the way to be the one made,
    // and visited after the folders in it, with the walk standing in the folder that holds it:
    // `visit(node, fd)`, with the folder open as `fd` when `open` says so, else -1. In one step
    // a folder, however deep.
    template <class Visit>
    void each_below(FolderWalk &walk, uint32_t start, bool open, Visit visit) const
    {
        struct Level {
            uint32_t node;
            size_t next;
        };
        std::vector<Level> stack{{start, 0}};
        while (!stack.empty()) {
            Level &level = stack.back();
            const std::span<const uint32_t> inner = in(level.node);
            if (level.next < inner.size()) {
                const uint32_t child = inner[level.next++];
                if (walk.descend(std::string(tree_.leaf(child))) < 0 || walk.current_id() != tree_.id(child))
                    changed_meanwhile(tree_.path_of(child));
                stack.push_back({child, 0});
                continue;
            }
            const uint32_t done = level.node;
            stack.pop_back();
            if (stack.empty())
                break; // `start` is the caller's
            unique_fd fd = adopt_fd(open ? fcntl(walk.current(), F_DUPFD_CLOEXEC, 0) : -1);
            if (walk.ascend() < 0 || (open && !fd))
                changed_meanwhile(tree_.path_of(done));
            visit(done, fd_of(fd));
        }
    }

private:
    // What holds a folder is a folder too, or the top.
    size_t slot(uint32_t node) const { return node == MadeTree::top ? n_ : tree_.nodes[node].folder; }

    const MadeTree &tree_;
    size_t n_; // folders
    std::vector<size_t> start_;
    std::vector<uint32_t> inner_;
    std::unordered_map<Identity, uint32_t, IdentityHash> by_id_;
};

} // namespace

void changed_meanwhile(const std::string &rel)
{
    throw Failure(say(_("\"%s\" was changed by another program while it was being extracted."), rel));
}

std::string folder_name_for(const std::string &archive_name)
{
    // Compressed tars, whose two parts name one type; for others the last extension goes.
    static constexpr std::array<std::string_view, 9> two_part = {".tar.gz",  ".tar.bz2", ".tar.xz",
                                                                 ".tar.zst", ".tar.lz",  ".tar.lzma",
                                                                 ".tar.lzo", ".tar.Z",   ".tar.lz4"};
    for (std::string_view ext : two_part)
        if (ends_with_nocase(archive_name, ext))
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
    : dest_fd_(dest_fd),
      dest_path_(dest_path),
      archive_name_(archive_name),
      hidden_(dest_fd, dest_path, archive_name)
{}

bool MadeTree::full() const
{
    return nodes.size() >= top || name_blocks_.size() >= UINT16_MAX || devices_.size() >= UINT8_MAX;
}

uint32_t MadeTree::add(uint32_t parent, std::string_view leaf, EntryKind kind, Identity id)
{
    // Every name was made on disk first, and a path handed to the system is shorter than PATH_MAX:
    // it fits in a block, and in the size's 16 bits.
    if (block_used_ + leaf.size() > name_block_size) {
        name_blocks_.push_back(std::make_unique_for_overwrite<char[]>(name_block_size));
        block_used_ = 0;
    }
    const size_t device = size_t(std::find(devices_.begin(), devices_.end(), id.dev) - devices_.begin());
    if (device == devices_.size())
        devices_.push_back(id.dev);
    Node node{parent,
              UINT32_MAX,
              id.ino,
              uint16_t(name_blocks_.size() - 1),
              uint16_t(block_used_),
              uint16_t(leaf.size()),
              uint8_t(device),
              kind};
    if (kind == EntryKind::folder) {
        node.folder = uint32_t(folders.size());
        folders.emplace_back();
    }
    std::copy(leaf.begin(), leaf.end(), name_blocks_.back().get() + block_used_);
    block_used_ += leaf.size();
    nodes.push_back(node);
    return uint32_t(nodes.size() - 1);
}

std::vector<std::string> MadeTree::names_of(uint32_t node) const
{
    std::vector<std::string> all;
    for (; node != top; node = nodes[node].parent)
        all.emplace_back(leaf(node));
    std::reverse(all.begin(), all.end());
    return all;
}

std::string MadeTree::path_of(uint32_t node) const
{
    return join_names(names_of(node));
}

void Staging::put_in_place(Job &job, bool own_folder, const MadeTree &tree)
{
    const Folders folders(tree);
    // Nothing reaches the destination before every folder is found to be the one made.
    {
        FolderWalk walk(fd());
        folders.each_below(walk, MadeTree::top, false, [](uint32_t, int) {});
    }
    // What was moved whole: where it went, and what it is.
    struct Moved {
        unique_fd to;
        std::string name;
        Identity id;
    };
    std::vector<Moved> moved;
    auto heard = [&](int to, const std::string &name) {
        struct stat st;
        unique_fd held = adopt_fd(fcntl(to, F_DUPFD_CLOEXEC, 0));
        if (held && fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            moved.push_back({std::move(held), name, identity_of(st)});
    };
    Placer placer(job, numbering_, heard);
    const std::vector<std::string> top = names_in(fd());
    if (own_folder && top.size() > 1) {
        // The work folder becomes the archive's folder, with a new folder's mode.
        (void)fchmod(fd(), 0777 & ~saved_umask);
        const std::string folder = folder_name_for(archive_name_);
        if (hidden_.move_work(dest_fd_, folder) == 0) {
            heard(dest_fd_, folder);
        } else {
            if (errno == ESTALE)
                changed_meanwhile(dest_path_ + "/" + hidden_.name());
            if (errno != EEXIST && errno != ENOTEMPTY)
                throw Failure(cannot(Cannot::put_in_place, dest_path_ + "/" + folder, errno));
            (void)placer.move_in(hidden_.folder_fd(), HiddenFolder::work_leaf, dest_fd_, dest_path_, folder);
            // Kept beside the existing one under a numbered name: no longer ours to remove.
            hidden_.forget_work_if_gone();
        }
    } else {
        std::map<std::string, std::string> whole; // top-level names moved whole, and what they became
        std::map<std::string, std::string> renamed;
        for (const std::string &name : top)
            if (auto got = placer.move_in(fd(), name, dest_fd_, dest_path_, name)) {
                whole.emplace(name, *got);
                if (*got != name)
                    renamed.emplace(name, *got);
            }
        // A name at the top that the archive does not have but the destination does is the user's:
        // a link into it leads to a free numbered name instead, as if the archive had held it.
        const std::set<std::string> ours(top.begin(), top.end());
        auto rename = [&](const std::string &name, bool more) {
            auto found = renamed.find(name);
            if (found != renamed.end())
                return found->second;
            struct stat st;
            if (ours.count(name) || fstatat(dest_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return name;
            std::string free = name;
            for (int n = 2; n <= 100000 && fstatat(dest_fd_, free.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
                 ++n)
                free = numbered_name(name, n, more);
            renamed.emplace(name, free);
            return free;
        };
        for (const MadeTree::Link &link : tree.links) {
            std::vector<std::string> names = tree.names_of(link.node);
            auto top_is = whole.find(names.front());
            if (top_is == whole.end())
                continue; // not placed, or put into a folder of the user's, whose links are left alone
            const std::string target = retarget(names.size() - 1, link.target, rename);
            if (target == link.target)
                continue;
            names.front() = top_is->second;
            relink(dest_fd_, names, tree.id(link.node), target);
        }
    }
    // Last, the folders' own modes and times: a mode may close a folder to everything above, and
    // every entry moved in or out of a folder would move its time again.
    auto fix = [&](uint32_t node, int fd) {
        const MadeTree::Folder &n = tree.folder(node);
        if (n.has_mtime) {
            timespec times[2] = {{0, UTIME_NOW}, n.mtime};
            // As for files: a time the file system cannot hold is not worth the extraction.
            (void)futimens(fd, times);
        }
        if (fchmod(fd, n.mode) != 0)
            throw Failure(folder_cannot(Cannot::change, tree.path_of(node), errno));
    };
    for (const Moved &m : moved) {
        FolderWalk walk(fd_of(m.to));
        if (walk.descend(m.name) < 0 || walk.current_id() != m.id)
            changed_meanwhile(dest_path_ + "/" + m.name);
        if (m.id == hidden_.work_id()) {
            folders.each_below(walk, MadeTree::top, true, fix);
            continue;
        }
        const std::optional<uint32_t> node = folders.by_identity(m.id);
        if (!node)
            continue;
        folders.each_below(walk, *node, true, fix);
        unique_fd self = adopt_fd(fcntl(walk.current(), F_DUPFD_CLOEXEC, 0));
        if (!self)
            changed_meanwhile(tree.path_of(*node));
        walk.clear();
        fix(*node, fd_of(self));
    }
}

} // namespace zorvik
