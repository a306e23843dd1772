#include "zorvik/engine/extract.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/statvfs.h>
#include <glib.h>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvik/engine/declared_size.hpp"
#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/infra/hidden.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/engine/staging.hpp"
#include "zorvik/engine/listing.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/engine/numbering.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/infra/process.hpp"
#include "zorvik/engine/read_ahead.hpp"
#include "zorvik/engine/reader.hpp"
#include "zorvik/engine/volumes.hpp"
#include "zorvik/engine/write_behind.hpp"

namespace zorvik {

namespace {

// Files up to this size are taken whole and written behind (see write_behind.hpp); larger ones
// are written as they come, their system calls few next to their data.
constexpr int64_t small_file = 256 << 10;

// An entry that may not be written; the rest of the archive goes on.
struct Refused {
    std::string why;
};

// Nodes of the made tree by their names in the folders that hold them, for looking things up
// without a path: node numbers in an open table, four to eight bytes an entry (a map of names took
// seventy), the names read where the tree keeps them.
class NodeTable {
public:
    // `key_of(node)`: the folder and the name that the node is found by.
    using KeyOf = std::function<std::pair<uint32_t, std::string_view>(uint32_t)>;
    explicit NodeTable(KeyOf key_of) : key_of_(std::move(key_of)) {}

    std::optional<uint32_t> find(uint32_t parent, std::string_view leaf) const
    {
        if (slots_.empty())
            return std::nullopt;
        for (size_t i = start(parent, leaf);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == empty)
                return std::nullopt;
            if (key_of_(slots_[i]) == std::pair(parent, leaf))
                return slots_[i];
        }
    }

    // Adds `node`, in the place of the one found by the same name if there is one.
    void put(uint32_t node)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        const auto key = key_of_(node);
        for (size_t i = start(key.first, key.second);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == empty) {
                slots_[i] = node;
                ++used_;
                return;
            }
            if (key_of_(slots_[i]) == key) {
                slots_[i] = node;
                return;
            }
        }
    }

private:
    static constexpr uint32_t empty = UINT32_MAX;

    size_t start(uint32_t parent, std::string_view leaf) const
    {
        return (std::hash<std::string_view>{}(leaf) ^ (size_t(parent) * 0x9e3779b97f4a7c15ull)) &
            (slots_.size() - 1);
    }

    void grow()
    {
        std::vector<uint32_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, empty);
        used_ = 0;
        for (uint32_t node : old)
            if (node != empty)
                put(node);
    }

    KeyOf key_of_;
    std::vector<uint32_t> slots_; // a power of two of them, at most half of them used
    size_t used_ = 0;
};

// FNV-1a, which can be carried on from a prefix to the longer name.
uint64_t hash_on(uint64_t h, std::string_view text)
{
    for (unsigned char c : text)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t hash_start = 0xcbf29ce484222325ull;

// Where an entry goes: its names below the destination with the top one mapped, and what the
// checks that come before any change on disk found.
struct Placement {
    std::vector<std::string> parts; // as written, the top one numbered when it was taken
    std::string norm;               // the entry's own name, normalized
    std::string original_leaf;

    size_t depth() const { return parts.size() - 1; }
    std::string rel() const { return join_names(parts); }
};

// The folder an entry goes into: open, and its node in the made tree.
struct Parent {
    int fd;
    uint32_t node;
};

class Extractor {
public:
    // `before`: the bytes of the run's archives read before this one; `total`: of all of them.
    Extractor(int dest_fd, std::string shown, Job &job, uint64_t before, uint64_t total)
        : dest_fd_(dest_fd),
          shown_(std::move(shown)),
          job_(job),
          before_(before),
          total_(total),
          walk_(dest_fd),
          source_walk_(dest_fd)
    {
        const long max = fpathconf(dest_fd, _PC_NAME_MAX);
        name_max_ = max > 0 ? size_t(max) : 255;
    }

    // What is left on a failure or a cancel goes with the hidden folder, which holds it all.
    void run(EntrySource &in)
    {
        for (long position = 1; archive_entry *e = in.next(); ++position) {
            const char *name = archive_entry_pathname(e);
            // One whose name cannot be read is in no selection but the whole archive.
            if (!selection.empty() && (name == nullptr || !in_selection(selection, name)))
                continue;
            // TRANSLATORS: stands for the name of an entry where the archive gives none
            std::string shown_name = name ? name : _("(an entry without a readable name)");
            job_.set_item(shown_name);
            try {
                if (name == nullptr) {
                    const std::string bytes = in.unreadable_name(position, e);
                    if (!bytes.empty())
                        // TRANSLATORS: why an entry was left out, after "... was not extracted: "; %s is
                        // its name, with the bytes that are not UTF-8 written as \xNN
                        throw Refused{say(_("its name, \"%s\", is not valid UTF-8"), bytes)};
                    // TRANSLATORS: why an entry was left out, after "... was not extracted: "
                    throw Refused{_("its name cannot be read")};
                }
                entry(in, e, name);
            } catch (const Refused &r) {
                if (name == nullptr)
                    // TRANSLATORS: %1$d is where the entry is in the archive (1 for the first), %2$s the
                    // archive, %3$s why it was left out
                    job_.note(
                        say(_("Entry %1$d of \"%2$s\" was not extracted: %3$s."), position, shown_, r.why));
                else
                    // TRANSLATORS: %1$s is an entry, %2$s its archive, %3$s why it was left out
                    // ("it is a device node").
                    job_.note(
                        say(_("\"%1$s\" in \"%2$s\" was not extracted: %3$s."), shown_name, shown_, r.why));
            }
            job_.set_amount(before_ + in.position(), total_);
            job_.exposed("entry extracted", shown_name);
        }
        behind_.finish();
        walk_.clear();
        source_walk_.clear();
    }

    MadeTree take_tree() { return std::move(made_); }

    std::vector<std::string> selection;

private:
    void entry(EntrySource &in, archive_entry *e, const char *name)
    {
        std::optional<Placement> at = placement_of(e, name);
        if (!at)
            return; // "./": the destination itself
        if (const char *hardlink = archive_entry_hardlink(e))
            return extract_hard_link(in, e, *at, hardlink);
        switch (archive_entry_filetype(e)) {
        case AE_IFDIR: return extract_folder(e, *at);
        case AE_IFLNK: {
            const char *target = archive_entry_symlink(e);
            return extract_symlink(e, *at, target ? target : "");
        }
        case AE_IFIFO: return extract_fifo(e, *at);
        default: return extract_file(in, e, *at);
        }
    }

    // Every check that needs no change on disk, so that a refused entry leaves no folder behind.
    std::optional<Placement> placement_of(archive_entry *e, const char *name)
    {
        EntryPath path = sanitize_entry_path(name);
        if (!path.refusal.empty())
            throw Refused{path.refusal};
        // A folder "." or "./" is the destination itself; anything else of no name would vanish.
        if (path.parts.empty() && archive_entry_filetype(e) == AE_IFDIR && !archive_entry_hardlink(e))
            return std::nullopt;
        if (path.parts.empty())
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "
            throw Refused{_("its name is empty or names the destination itself")};
        Placement at;
        at.norm = join_names(path.parts);
        if (const size_t behind = behind_refused_link(path.parts))
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the link's path in
            // the archive
            throw Refused{say(_("it lies behind the refused link \"%s\""), join_names(path.parts, behind))};
        for (const std::string &part : path.parts)
            if (part.size() > name_max_)
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "
                throw Refused{_("a name in its path is longer than the file system allows")};

        const mode_t type = archive_entry_filetype(e);
        const bool hardlink = archive_entry_hardlink(e) != nullptr;
        if (!hardlink) {
            if (type == AE_IFCHR || type == AE_IFBLK)
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "
                throw Refused{_("it is a device node")};
            if (type == AE_IFSOCK)
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "
                throw Refused{_("it is a socket")};
            if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && type != AE_IFIFO)
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "
                throw Refused{_("it is of an unknown kind")};
        }
        at.original_leaf = path.parts.back();
        at.parts = std::move(path.parts);
        const bool top_is_folder = at.parts.size() > 1 || (type == AE_IFDIR && !hardlink);
        at.parts[0] = map_top(at.parts[0], top_is_folder);
        return at;
    }

    // How many of `parts` name a link that was refused, when a prefix of them does; 0 otherwise.
    // In one pass over the name, however deep it is.
    size_t behind_refused_link(const std::vector<std::string> &parts) const
    {
        if (refused_links_.empty())
            return 0;
        uint64_t h = hash_start;
        for (size_t n = 1; n < parts.size(); ++n) {
            h = hash_on(n > 1 ? hash_on(h, "/") : h, parts[n - 1]);
            if (refused_hashes_.count(h) && refused_links_.count(join_names(parts, n)))
                return n;
        }
        return 0;
    }

    void refuse_link(const std::string &norm, const std::string &why)
    {
        refused_links_.insert(norm);
        refused_hashes_.insert(hash_on(hash_start, norm));
        throw Refused{why};
    }

    void extract_hard_link(EntrySource &in, archive_entry *e, const Placement &at, const char *hardlink)
    {
        EntryPath to = sanitize_entry_path(hardlink);
        if (!to.refusal.empty() || to.parts.empty())
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the path that the hard
            // link names
            throw Refused{say(_("it is a hard link to \"%s\", outside the destination"), hardlink)};
        const std::optional<uint32_t> found = entry_named(to.parts);
        if (!found)
            throw Refused{
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the path that the
                // hard link names
                say(_("it is a hard link to \"%s\", which is not among the extracted files"), hardlink)};
        const MadeTree::Node source = made_.nodes[*found];
        const Identity source_id = made_.id(*found);
        const std::string source_leaf(made_.leaf(*found));
        if (source.kind == EntryKind::folder)
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the path that the hard
            // link names
            throw Refused{say(_("it is a hard link to the folder \"%s\""), hardlink)};
        // A second name for a link is a link of its own here, and its target must hold from here:
        // at another depth the same words may lead out of the destination.
        if (source.kind == EntryKind::symlink)
            return extract_symlink(e, at, archive_targets_.at(*found));

        const std::vector<std::string> source_names = made_.names_of(source.parent);
        const int source_parent = source_walk_.open(source_names, source_names.size());
        if (source_parent < 0)
            changed_meanwhile(made_.path_of(*found));
        const Parent parent = open_parent(at.parts);
        const std::string made =
            create_unique(parent.node, at.parts.back(), at.original_leaf, false, [&](const char *n) {
                return linkat(source_parent, source_leaf.c_str(), parent.fd, n, 0);
            });
        struct stat st;
        if (fstatat(parent.fd, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || identity_of(st) != source_id) {
            (void)unlinkat(parent.fd, made.c_str(), 0); // not ours to keep, whatever it is
            changed_meanwhile(made_.path_of(*found));
        }
        record(parent.node, made, source.kind, at.original_leaf, source_id);
        // cpio's newc format carries the data of a set of links on its last member.
        if (source.kind == EntryKind::file && archive_entry_size_is_set(e) && archive_entry_size(e) > 0) {
            unique_fd file = adopt_fd(openat(parent.fd, made.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!file || fstat(fd_of(file), &st) != 0)
                throw Failure(cannot(Cannot::write, at.rel(), errno));
            if (identity_of(st) != source_id)
                changed_meanwhile(at.rel());
            behind_.finish(); // the first name's own writing comes first
            write_file(in, e, std::move(file), at);
        }
    }

    void extract_folder(archive_entry *e, const Placement &at)
    {
        std::optional<uint32_t> folder = folder_named(at.parts, at.parts.size());
        if (!folder) {
            const Parent parent = open_parent(at.parts);
            const std::string made =
                create_unique(parent.node, at.parts.back(), at.original_leaf, true,
                              [&](const char *n) { return mkdirat(parent.fd, n, 0700); });
            folder = record(parent.node, made, EntryKind::folder, at.original_leaf,
                            identity_at(parent.fd, made, at));
        }
        MadeTree::Folder &fix = made_.folder(*folder);
        fix.mode = archive_entry_perm(e) & 01777 & ~saved_umask;
        fix.has_mtime = archive_entry_mtime_is_set(e);
        fix.mtime = {archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
    }

    void extract_symlink(archive_entry *e, const Placement &at, const std::string &target)
    {
        if (auto why = link_refusal(at.depth(), target))
            refuse_link(at.norm, *why);
        const std::string written = target_here(at.depth(), target);
        const Parent parent = open_parent(at.parts);
        const std::string made =
            create_unique(parent.node, at.parts.back(), at.original_leaf, false,
                          [&](const char *n) { return symlinkat(written.c_str(), parent.fd, n); });
        const uint32_t node =
            record(parent.node, made, EntryKind::symlink, at.original_leaf, identity_at(parent.fd, made, at));
        made_.links.push_back({node, written});
        archive_targets_.emplace(node, target);
        if (archive_entry_mtime_is_set(e)) {
            timespec times[2] = {{0, UTIME_NOW}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
            // Some file systems keep no time of their own for a link; the link itself is what counts.
            (void)utimensat(parent.fd, made.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    void extract_fifo(archive_entry *e, const Placement &at)
    {
        const Parent parent = open_parent(at.parts);
        const std::string made =
            create_unique(parent.node, at.parts.back(), at.original_leaf, false, [&](const char *n) {
                return mkfifoat(parent.fd, n, archive_entry_perm(e) & 0777 & ~saved_umask);
            });
        record(parent.node, made, EntryKind::fifo, at.original_leaf, identity_at(parent.fd, made, at));
    }

    void extract_file(EntrySource &in, archive_entry *e, const Placement &at)
    {
        const Parent parent = open_parent(at.parts);
        int fd = -1;
        // Made with its mode, which the file's own descriptor does not need for writing: one
        // system call a file fewer, in a folder that only this run can enter.
        const mode_t mode = file_mode(e);
        const std::string made =
            create_unique(parent.node, at.parts.back(), at.original_leaf, false, [&](const char *n) {
                const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
                fd = openat(parent.fd, n, flags, mode);
                if (fd < 0 && errno == EMFILE) {
                    // The files written behind hold descriptors: once they are closed, one is free.
                    behind_.finish();
                    fd = openat(parent.fd, n, flags, mode);
                }
                return fd < 0 ? -1 : 0;
            });
        unique_fd file = adopt_fd(fd);
        struct stat st;
        if (fstat(fd, &st) != 0)
            throw Failure(cannot(Cannot::write, at.rel(), errno));
        record(parent.node, made, EntryKind::file, at.original_leaf, identity_of(st));
        // A default ACL of the folder, not the umask, may have shaped it: then it is set after all.
        const bool has_mode = (st.st_mode & 07777) == mode;
        if (behind_.takes_files() && archive_entry_size_is_set(e) && archive_entry_size(e) <= small_file)
            return write_behind(in, e, std::move(file), at, has_mode);
        write_file(in, e, std::move(file), at, has_mode);
    }

    void write_behind(EntrySource &in, archive_entry *e, unique_fd file, const Placement &at, bool has_mode)
    {
        WriteBehind::File f = file_of(e, std::move(file), at, has_mode);
        int64_t bytes = 0;
        std::vector<char> block;
        int64_t offset;
        while (in.take_block(block, &offset)) {
            bytes += int64_t(block.size());
            f.blocks.push_back({std::move(block), offset});
            block = {};
            job_.set_amount(before_ + in.position(), total_);
            if (bytes > small_file) {
                // More data than it said: written here, as a large file is.
                int64_t end = 0;
                for (const WriteBehind::Block &b : f.blocks)
                    end =
                        std::max(end, WriteBehind::write_block(f, b.bytes.data(), b.bytes.size(), b.offset));
                f.blocks.clear();
                return write_rest(in, f, end);
            }
        }
        behind_.add(std::move(f));
    }

    // Set-user-ID, set-group-ID and sticky bits never come out of an archive.
    static mode_t file_mode(archive_entry *e) { return archive_entry_perm(e) & 0777 & ~saved_umask; }

    // What the file is to become besides its data; its mode only where `has_mode` says it has not
    // got it yet.
    static WriteBehind::File file_of(archive_entry *e, unique_fd file, const Placement &at, bool has_mode)
    {
        WriteBehind::File f{std::move(file), at.rel()};
        if (archive_entry_size_is_set(e))
            f.size = archive_entry_size(e);
        if (!has_mode)
            f.mode = file_mode(e);
        if (archive_entry_mtime_is_set(e))
            f.mtime = timespec{archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
        return f;
    }

    void write_file(EntrySource &in, archive_entry *e, unique_fd file, const Placement &at,
                    bool has_mode = false)
    {
        WriteBehind::File f = file_of(e, std::move(file), at, has_mode);
        write_rest(in, f, 0);
    }

    // The rest of the data, written as they come, then what follows them. `end`: how far what
    // was written before reaches.
    void write_rest(EntrySource &in, WriteBehind::File &f, int64_t end)
    {
        const void *data;
        size_t size;
        int64_t offset;
        bool moved = false;
        try {
            int64_t reached = 0;
            moved = in.move_data(fd_of(f.fd), &reached,
                                 [&] { job_.set_amount(before_ + in.position(), total_); });
            end = std::max(end, reached);
        } catch (const WriteFailed &failed) {
            throw Failure(cannot(Cannot::write, f.rel, failed.error));
        }
        while (!moved && in.read_block(&data, &size, &offset)) {
            end = std::max(end, WriteBehind::write_block(f, static_cast<const char *>(data), size, offset));
            job_.set_amount(before_ + in.position(), total_);
        }
        WriteBehind::complete(f, end);
    }

    // A link's target as written here: a target that climbs to the destination and descends into
    // a top-level name that this run had to number leads to the numbered one, so that the link
    // never shows a folder of the user's that the archive knows nothing of.
    std::string target_here(size_t depth, const std::string &target)
    {
        return retarget(depth, target,
                        [this](const std::string &name, bool more) { return map_top(name, more); });
    }

    // The name the archive's top-level item gets: its own, or a numbered one when the hidden
    // folder already holds that name for another entry.
    std::string map_top(const std::string &name, bool folder)
    {
        auto renamed = top_renamed_.find(name);
        if (renamed != top_renamed_.end())
            return renamed->second;
        if (entries_.find(MadeTree::top, name) || folders_.find(MadeTree::top, name))
            return name;
        std::string chosen = name;
        struct stat st;
        for (int n = 2; fstatat(dest_fd_, chosen.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n) {
            if (n > 100000)
                throw Failure(say(_("No free name is left for \"%s\"."), name));
            chosen = numbered_name(name, n, folder);
        }
        // Only "does not exist" makes a name free; anything else is an answer about this name.
        if (errno == ENAMETOOLONG)
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "
            throw Refused{_("its name is longer than the file system allows")};
        if (errno != ENOENT)
            throw Failure(cannot(Cannot::use, chosen, errno));
        if (chosen != name)
            top_renamed_.emplace(name, chosen);
        return chosen;
    }

    // Creates `first` in the folder `parent`, or when that exists the next free numbered form of
    // `base`. Never replaces.
    template <class Make>
    std::string create_unique(uint32_t parent, const std::string &first, const std::string &base, bool folder,
                              Make make)
    {
        std::string name = first;
        int n = 0;
        const std::string where = std::to_string(parent);
        for (int probes = 0;; ++probes) {
            if (make(name.c_str()) == 0) {
                if (n != 0)
                    numbering_.taken(where, base, n);
                return name;
            }
            if (errno == ENAMETOOLONG)
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "
                throw Refused{_("its name is longer than the file system allows")};
            if (errno != EEXIST)
                throw Failure(cannot(Cannot::create, name, errno));
            if (probes > 100000)
                throw Failure(say(_("No free name is left for \"%s\"."), base));
            n = n == 0 ? numbering_.first(where, base) : n + 1;
            name = numbered_name(base, n, folder);
        }
    }

    // The folder this run made for the first `count` of `parts`, if it did; the folders made for
    // the first `*known` of them when it did not. Entries that follow each other mostly share
    // their folders, which are then compared, not looked up again.
    std::optional<uint32_t> folder_named(const std::vector<std::string> &parts, size_t count,
                                         size_t *known = nullptr)
    {
        size_t keep = 0;
        while (keep < count && keep < last_parts_.size() && last_parts_[keep] == parts[keep])
            ++keep;
        last_parts_.resize(keep);
        last_nodes_.resize(keep);
        uint32_t node = keep > 0 ? last_nodes_.back() : MadeTree::top;
        for (size_t i = keep; i < count; ++i) {
            const std::optional<uint32_t> f = folders_.find(node, parts[i]);
            if (!f) {
                if (known)
                    *known = i;
                return std::nullopt;
            }
            node = *f;
            last_parts_.push_back(parts[i]);
            last_nodes_.push_back(node);
        }
        if (known)
            *known = count;
        return node;
    }

    // What the entry of that name (as the archive gives it) became, the last one of that name.
    std::optional<uint32_t> entry_named(std::vector<std::string> parts)
    {
        const std::string leaf = parts.back();
        auto renamed = top_renamed_.find(parts.front());
        if (parts.size() > 1 && renamed != top_renamed_.end())
            parts.front() = renamed->second;
        const std::optional<uint32_t> parent = folder_named(parts, parts.size() - 1);
        if (!parent)
            return std::nullopt;
        return entries_.find(*parent, leaf);
    }

    // Opens the folder that holds the entry, making the missing ones; never through a link, and
    // in one step a folder, however deep.
    Parent open_parent(const std::vector<std::string> &parts)
    {
        const size_t count = parts.size() - 1;
        size_t known = 0;
        uint32_t node = folder_named(parts, count, &known).value_or(MadeTree::top);
        if (known < count)
            node = known > 0 ? last_nodes_[known - 1] : MadeTree::top;
        int fd = walk_.open(parts, known);
        if (fd < 0)
            changed_meanwhile(join_names(parts, known));
        for (size_t i = known; i < count; ++i) {
            job_.check_cancel();
            if (mkdirat(fd, parts[i].c_str(), 0700) != 0) {
                const int err = errno;
                const std::string here = join_names(parts, i + 1);
                struct stat st;
                if (err == EEXIST && fstatat(fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    if (S_ISLNK(st.st_mode))
                        // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the link's
                        // path
                        throw Refused{say(_("it lies behind the symbolic link \"%s\""), here)};
                    if (!S_ISDIR(st.st_mode))
                        // TRANSLATORS: why an entry was left out, after "... was not extracted: "; a path
                        // that is in the way
                        throw Refused{say(_("\"%s\" is not a folder"), here)};
                    changed_meanwhile(here); // a folder that this run did not make
                }
                throw Failure(folder_cannot(Cannot::create, here, err));
            }
            fd = walk_.descend(parts[i]);
            if (fd < 0)
                changed_meanwhile(join_names(parts, i + 1));
            node = add_node(node, parts[i], EntryKind::folder, walk_.current_id());
            made_.folder(node).mode = mode_t(0777 & ~saved_umask);
            folders_.put(node);
            last_parts_.push_back(parts[i]);
            last_nodes_.push_back(node);
        }
        return {fd, node};
    }

    // What `name` in `parent` is, right after this run made it.
    Identity identity_at(int parent, const std::string &name, const Placement &at)
    {
        struct stat st;
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            changed_meanwhile(at.rel());
        return identity_of(st);
    }

    uint32_t add_node(uint32_t parent, const std::string &leaf, EntryKind kind, Identity id)
    {
        if (made_.full())
            throw Failure(say(_("\"%s\" holds more entries than can be extracted at once."), shown_));
        return made_.add(parent, leaf, kind, id);
    }

    // An entry made as `leaf` in `parent`; `entry_leaf` is the name the archive gave it there.
    uint32_t record(uint32_t parent, const std::string &leaf, EntryKind kind, const std::string &entry_leaf,
                    Identity id)
    {
        const uint32_t node = add_node(parent, leaf, kind, id);
        if (kind == EntryKind::folder)
            folders_.put(node);
        if (entry_leaf != leaf)
            entry_leaves_.emplace(node, entry_leaf);
        // The last entry of a name is the one that a hard link to that name means.
        entries_.put(node);
        return node;
    }

    int dest_fd_;
    std::string shown_;
    Job &job_;
    uint64_t before_, total_;
    size_t name_max_ = 255;
    MadeTree made_;
    // The entries' own names where they were numbered, by node.
    std::unordered_map<uint32_t, std::string> entry_leaves_;
    // The folders made, by their names; what each entry became, by the name the archive gave it.
    NodeTable folders_{[this](uint32_t n) { return std::pair(made_.nodes[n].parent, made_.leaf(n)); }};
    NodeTable entries_{[this](uint32_t n) {
        const auto own = entry_leaves_.find(n);
        return std::pair(made_.nodes[n].parent,
                         own == entry_leaves_.end() ? made_.leaf(n) : std::string_view(own->second));
    }};
    std::unordered_map<std::string, std::string> top_renamed_;
    std::unordered_map<uint32_t, std::string> archive_targets_; // of links, as the archive gave them
    std::unordered_set<std::string> refused_links_;
    std::unordered_set<uint64_t> refused_hashes_;
    std::vector<std::string> last_parts_; // the folders of the last entry looked up
    std::vector<uint32_t> last_nodes_;
    FolderWalk walk_;        // to the folders that entries go into
    FolderWalk source_walk_; // to the files that hard links name
    Numbering numbering_;
    WriteBehind behind_; // last: its thread stops first
};

// A folder made on the way to a destination, with the folder that holds it, so that it can be
// removed again when it stays empty, by name in a folder held open.
struct MadeFolder {
    unique_fd parent;
    std::string leaf;
    Identity id;
};

// Opens the destination, creating it and its missing parents. The part that exists is the
// user's choice and is taken as it is; each folder below it is made and entered by name in the
// one held open above it, never through a link.
unique_fd open_destination(const std::string &dest, std::vector<MadeFolder> &made, const Job &job)
{
    std::vector<std::string> missing;
    std::string at = dest;
    struct stat st;
    while (stat(at.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throw Failure(folder_cannot(Cannot::use, at, errno));
        std::string up = dir_name(at);
        if (up == at)
            break;
        missing.push_back(base_name(at));
        at = up;
    }
    unique_fd fd = adopt_fd(open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        // TRANSLATORS: the first %s is a folder, the second the system's reason.
        throw Failure(say(_("The destination \"%s\" is not a folder that can be opened: %s."), dest,
                          g_strerror(errno)));
    }
    std::string path = at;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        path = path == "/" ? "/" + *it : path + "/" + *it;
        const bool made_here = mkdirat(fd_of(fd), it->c_str(), 0777 & ~saved_umask) == 0;
        if (!made_here && errno != EEXIST)
            throw Failure(folder_cannot(Cannot::create, path, errno));
        unique_fd next = adopt_fd(open_folder_at(fd_of(fd), it->c_str()));
        if (!next || fstat(fd_of(next), &st) != 0)
            throw Failure(folder_cannot(Cannot::open, path, errno));
        if (made_here) {
            made.push_back({std::move(fd), *it, identity_of(st)});
            job.exposed("destination folder made", path);
        }
        fd = std::move(next);
    }
    return fd;
}

// Only empty ones go: a destination that we made may hold the successful archives' output.
void remove_empty(std::vector<MadeFolder> &made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        struct stat st;
        // Best effort, as in remove_created(): a folder that is not empty or not ours stays.
        if (fstatat(fd_of(it->parent), it->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            identity_of(st) == it->id)
            (void)unlinkat(fd_of(it->parent), it->leaf.c_str(), AT_REMOVEDIR);
    }
    made.clear();
}

// The folder that exists on the way to `destination` (the destination itself, once made), and the
// free room of its file system.
struct Room {
    std::string at;
    dev_t device;
    uint64_t free;
};

std::optional<Room> room_at(const std::string &destination)
{
    std::string at = destination;
    struct stat st;
    while (stat(at.c_str(), &st) != 0 && dir_name(at) != at)
        at = dir_name(at);
    struct statvfs fs;
    if (stat(at.c_str(), &st) != 0 || statvfs(at.c_str(), &fs) != 0)
        return std::nullopt;
    return Room{at, st.st_dev, uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize)};
}

[[noreturn]] void no_room(const std::string &archive, uint64_t need, const Room &room)
{
    zv::gstr need_text(g_format_size(need)), free_text(g_format_size(room.free));
    // TRANSLATORS: %1$s is an archive, %2$s and %4$s sizes ("1.2 GB"), %3$s a folder
    throw Failure(say(_("The files of \"%1$s\" need %2$s, and \"%3$s\" has %4$s free: nothing was "
                        "extracted."),
                      base_name(archive), need_text.get(), room.at, free_text.get()));
}

// A run whose archives say up front that their files will not fit on the destination's file system
// fails before it writes anything, rather than at a full disk. Best effort: an archive that cannot
// be read this way (a password) is left to the run itself, as is one that 7-Zip lists first, whose
// listing says it more cheaply (see check_listed_room). Gives, for each item, whether it was counted.
std::vector<bool> check_room(const std::vector<ExtractItem> &items)
{
    std::vector<bool> counted;
    std::map<dev_t, uint64_t> needs;
    for (const ExtractItem &item : items) {
        // 7-Zip's listing, which that run reads first, says it without libarchive's reading of the
        // whole header (a record of every entry) before the run.
        const bool listed = item.selection.empty() && listed_by_7zip(item.archive);
        const std::optional<uint64_t> need = listed ? std::nullopt
                                                    : declared_size(item.archive, item.selection);
        const std::optional<Room> room = need ? room_at(item.destination) : std::nullopt;
        counted.push_back(room.has_value());
        if (!room)
            continue;
        uint64_t &total = needs[room->device];
        total += *need;
        if (total > room->free)
            no_room(item.archive, total, *room);
    }
    return counted;
}

// The same for an archive that the pre-check left out, once its reader knows what its files hold
// and before a byte of it is written; against the room that the archives before it left.
void check_listed_room(const ExtractItem &item, const ArchiveInput &in)
{
    const std::optional<uint64_t> need = item.selection.empty() ? in.listed_size() : std::nullopt;
    if (!need)
        return;
    if (const std::optional<Room> room = room_at(item.destination); room && *need > room->free)
        no_room(item.archive, *need, *room);
}

} // namespace

ExtractOutcome extract_archives(const std::vector<ExtractItem> &items, Job &job)
{
    std::vector<MadeFolder> made_destinations;
    struct Done {
        unique_fd dest; // outlives its staging, which is removed through it
        std::unique_ptr<Staging> staging;
        bool own_folder;
        MadeTree tree;
    };
    std::vector<Done> done;
    // A run that fails or is cancelled leaves nothing behind, the archives done before included.
    // Each archive's hidden folder goes with its staging, newest first.
    auto undo = [&] {
        while (!done.empty())
            done.pop_back();
        remove_empty(made_destinations);
    };

    // The amount of the run is what it reads of its archives, every volume of a set.
    uint64_t total = 0, before = 0;
    for (const ExtractItem &item : items) {
        std::vector<std::string> files = {item.archive};
        try {
            files = volume_set(item.archive).paths;
        } catch (const Failure &) {
            // A set with a volume missing fails when it is read, and says so then.
        }
        for (const std::string &file : files) {
            struct stat st;
            if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                total += uint64_t(st.st_size);
        }
    }
    try {
        const std::vector<bool> counted = check_room(items);
        for (size_t i = 0; i < items.size(); ++i) {
            const ExtractItem &item = items[i];
            // TRANSLATORS: what the progress window says it does; %s is the archive's name.
            job.set_stage(say(_("Extracting \"%s\""), base_name(item.archive)), i + 1, items.size());
            ReadOptions options;
            options.name_encoding = item.name_encoding;
            options.reads_all_data = true;
            // Started again from nothing when 7-Zip must decode it, or after a wrong password.
            read_archive(item.archive, job, options, [&](ArchiveInput &in) {
                if (!counted[i])
                    check_listed_room(item, in);
                unique_fd dest = open_destination(item.destination, made_destinations, job);
                // What runs that were killed left there goes first: no run alive can lose anything by it.
                remove_abandoned(fd_of(dest));
                // A set of volumes goes by the name of the whole: "x.7z" for "x.7z.003".
                auto staging = std::make_unique<Staging>(fd_of(dest), item.destination,
                                                         set_name(base_name(item.archive)));
                Extractor x(staging->fd(), base_name(item.archive), job, before, total);
                x.selection = item.selection;
                // Decoding on a thread of its own, while this one writes the files.
                ReadAhead ahead(in, job, item.selection);
                x.run(ahead);
                done.push_back({std::move(dest), std::move(staging), item.own_folder, x.take_tree()});
                before += in.size();
            });
        }
    } catch (const Failure &f) {
        undo();
        ExtractOutcome result;
        result.failures = {f.what()};
        if (items.size() > 1)
            result.failures.emplace_back(
                _("None of the archives was extracted: a run that fails leaves nothing behind."));
        return result;
    } catch (const Cancelled &) {
        undo();
        throw;
    }
    // Nothing is in place before every archive is complete: a failure or a cancel until here
    // leaves nothing. A failure to put one in place cannot take back what went before it (a
    // replaced file is gone), so it is reported and the others go on.
    ExtractOutcome result;
    for (Done &d : done) {
        try {
            d.staging->put_in_place(job, d.own_folder, d.tree);
            result.any_in_place = true;
        } catch (const Failure &f) {
            result.failures.emplace_back(f.what());
        }
    }
    done.clear();
    // Only empty ones go: a destination that we made holds the successful archives' output.
    remove_empty(made_destinations);
    job.set_fraction(1.0);
    return result;
}

} // namespace zorvik
