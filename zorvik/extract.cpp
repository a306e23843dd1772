#include "zorvik/extract.hpp"

#include <cerrno>
#include <fcntl.h>
#include <glib.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvik/folder_walk.hpp"
#include "zorvik/i18n.hpp"
#include "zorvik/layout.hpp"
#include "zorvik/listing.hpp"
#include "zorvik/messages.hpp"
#include "zorvik/numbering.hpp"
#include "zorvik/own_fd.hpp"
#include "zorvik/paths.hpp"
#include "zorvik/reader.hpp"

namespace zorvik {

namespace {

std::string join(const std::vector<std::string> &parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out;
}

// An entry that may not be written; the rest of the archive goes on.
struct Refused {
    std::string why;
};

[[noreturn]] void changed_meanwhile(const std::string &rel)
{
    throw Failure(say(_("\"%s\" was changed by another program while it was being extracted."), rel));
}

// What one archive created, relative to its destination, oldest first.
struct Created {
    std::string rel;
    bool folder;
    Identity id;
};

struct FolderFix {
    mode_t mode;
    bool has_mtime;
    timespec mtime;
    Identity id;
};

// What an entry became, for the hard links to it.
struct Extracted {
    std::string rel;
    char kind; // 'f' file, 'd' folder, 'l' symbolic link, 'p' named pipe
    Identity id;
    std::string link_target; // of a symbolic link, as the archive gave it
};

// Removes what was created, newest first, and only what is still what was created: a folder that
// another program swapped for a link is never entered, a file it put in our place is left alone.
// Folders are made writable again first, since their final modes may already forbid it. This runs
// after a failure, so a step that fails is not reported: what it leaves is what the other program
// changed.
void remove_created(int dest_fd, const std::vector<Created> &created)
{
    FolderWalk walk(dest_fd);
    for (const Created &c : created) {
        if (!c.folder)
            continue;
        const auto names = path_names(c.rel);
        const int fd = walk.open(names, names.size());
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && identity_of(st) == c.id)
            (void)fchmod(fd, 0700);
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        const auto names = path_names(it->rel);
        const int parent = walk.open(names, names.size() - 1);
        struct stat st;
        if (parent < 0 || fstatat(parent, names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            identity_of(st) != it->id)
            continue;
        (void)unlinkat(parent, names.back().c_str(), it->folder ? AT_REMOVEDIR : 0);
    }
}

// Where an entry goes: its names below the destination with the top one mapped, and what the
// checks that come before any change on disk found.
struct Placement {
    std::vector<std::string> parts; // as written, the top one numbered when it was taken
    std::string norm;               // the entry's own name, normalized
    std::string original_leaf;

    size_t depth() const { return parts.size() - 1; }
    std::string parent_rel() const { return join(parts, parts.size() - 1); }
    std::string rel_of(const std::string &leaf) const
    {
        const std::string parent = parent_rel();
        return parent.empty() ? leaf : parent + "/" + leaf;
    }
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

    void run(ArchiveInput &in)
    {
        try {
            while (archive_entry *e = in.next()) {
                const char *name = archive_entry_pathname(e);
                if (name != nullptr && !in_selection(selection, name))
                    continue;
                // TRANSLATORS: stands for the name of an entry where the archive gives none
                std::string shown_name = name ? name : _("(an entry without a readable name)");
                job_.set_item(shown_name);
                try {
                    if (name == nullptr)
                        // TRANSLATORS: why an entry was left out, after "... was not extracted: "
                        throw Refused{_("its name cannot be read")};
                    entry(in, e, name);
                } catch (const Refused &r) {
                    // TRANSLATORS: %1$s is an entry, %2$s its archive, %3$s why it was left out
                    // ("it is a device node").
                    job_.note(
                        say(_("\"%1$s\" in \"%2$s\" was not extracted: %3$s."), shown_name, shown_, r.why));
                }
                job_.set_amount(before_ + in.position(), total_);
                job_.exposed("entry extracted", shown_name);
            }
            finish_folders();
            walk_.clear();
            source_walk_.clear();
        } catch (...) {
            walk_.clear();
            source_walk_.clear();
            remove_created(dest_fd_, created_);
            throw;
        }
    }

    std::vector<StagedLink> take_links() { return std::move(links_); }

    std::vector<std::string> selection;

private:
    void entry(ArchiveInput &in, archive_entry *e, const char *name)
    {
        std::optional<Placement> at = place(e, name);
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
    std::optional<Placement> place(archive_entry *e, const char *name)
    {
        EntryPath path = sanitize_entry_path(name);
        if (!path.refusal.empty())
            throw Refused{path.refusal};
        if (path.parts.empty())
            return std::nullopt;
        Placement at;
        at.norm = join(path.parts, path.parts.size());
        for (size_t n = 1; n < path.parts.size(); ++n)
            if (refused_links_.count(join(path.parts, n)))
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the link's path in
                // the archive
                throw Refused{say(_("it lies behind the refused link \"%s\""), join(path.parts, n))};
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

    void extract_hard_link(ArchiveInput &in, archive_entry *e, const Placement &at, const char *hardlink)
    {
        EntryPath to = sanitize_entry_path(hardlink);
        if (!to.refusal.empty() || to.parts.empty())
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the path that the hard
            // link names
            throw Refused{say(_("it is a hard link to \"%s\", outside the destination"), hardlink)};
        auto found = extracted_.find(join(to.parts, to.parts.size()));
        if (found == extracted_.end())
            throw Refused{
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the path that the
                // hard link names
                say(_("it is a hard link to \"%s\", which is not among the extracted files"), hardlink)};
        const Extracted source = found->second;
        if (source.kind == 'd')
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the path that the hard
            // link names
            throw Refused{say(_("it is a hard link to the folder \"%s\""), hardlink)};
        // A second name for a link is a link of its own here, and its target must hold from here:
        // at another depth the same words may lead out of the destination.
        if (source.kind == 'l')
            return extract_symlink(e, at, source.link_target);

        const auto source_names = path_names(source.rel);
        const int source_parent = source_walk_.open(source_names, source_names.size() - 1);
        if (source_parent < 0)
            changed_meanwhile(source.rel);
        const int parent = open_parent(at.parts);
        const std::string made =
            create_unique(at.parent_rel(), at.parts.back(), at.original_leaf, false, [&](const char *n) {
                return linkat(source_parent, source_names.back().c_str(), parent, n, 0);
            });
        const std::string rel = at.rel_of(made);
        struct stat st;
        if (fstatat(parent, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || identity_of(st) != source.id) {
            (void)unlinkat(parent, made.c_str(), 0); // not ours to keep, whatever it is
            changed_meanwhile(source.rel);
        }
        record(rel, source.kind, at.norm, source.id);
        // cpio's newc format carries the data of a set of links on its last member.
        if (source.kind == 'f' && archive_entry_size_is_set(e) && archive_entry_size(e) > 0) {
            unique_fd file = adopt_fd(openat(parent, made.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!file || fstat(fd_of(file), &st) != 0)
                throw Failure(cannot(Cannot::write, rel, errno));
            if (identity_of(st) != source.id)
                changed_meanwhile(rel);
            write_file(in, e, file, rel);
        }
    }

    void extract_folder(archive_entry *e, const Placement &at)
    {
        auto fix = folders_.find(at.rel_of(at.parts.back()));
        if (fix == folders_.end()) {
            const int parent = open_parent(at.parts);
            const std::string made = create_unique(at.parent_rel(), at.parts.back(), at.original_leaf, true,
                                                   [&](const char *n) { return mkdirat(parent, n, 0700); });
            const std::string rel = at.rel_of(made);
            const Identity id = identity_at(parent, made, rel);
            fix = folders_.emplace(rel, FolderFix{0, false, {}, id}).first;
            record(rel, 'd', at.norm, id);
        }
        fix->second.mode = archive_entry_perm(e) & 01777 & ~saved_umask;
        fix->second.has_mtime = archive_entry_mtime_is_set(e);
        fix->second.mtime = {archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
    }

    void extract_symlink(archive_entry *e, const Placement &at, const std::string &target)
    {
        if (auto why = link_refusal(at.depth(), target)) {
            refused_links_.insert(at.norm);
            throw Refused{*why};
        }
        const std::string written = target_here(at.depth(), target);
        const int parent = open_parent(at.parts);
        const std::string made =
            create_unique(at.parent_rel(), at.parts.back(), at.original_leaf, false,
                          [&](const char *n) { return symlinkat(written.c_str(), parent, n); });
        const std::string rel = at.rel_of(made);
        const Identity id = identity_at(parent, made, rel);
        record(rel, 'l', at.norm, id, target);
        links_.push_back({rel, written, id});
        if (archive_entry_mtime_is_set(e)) {
            timespec times[2] = {{0, UTIME_NOW}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
            // Some file systems keep no time of their own for a link; the link itself is what counts.
            (void)utimensat(parent, made.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    void extract_fifo(archive_entry *e, const Placement &at)
    {
        const int parent = open_parent(at.parts);
        const std::string made =
            create_unique(at.parent_rel(), at.parts.back(), at.original_leaf, false, [&](const char *n) {
                return mkfifoat(parent, n, archive_entry_perm(e) & 0777 & ~saved_umask);
            });
        const std::string rel = at.rel_of(made);
        record(rel, 'p', at.norm, identity_at(parent, made, rel));
    }

    void extract_file(ArchiveInput &in, archive_entry *e, const Placement &at)
    {
        const int parent = open_parent(at.parts);
        int fd = -1;
        const std::string made =
            create_unique(at.parent_rel(), at.parts.back(), at.original_leaf, false, [&](const char *n) {
                fd = openat(parent, n, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                return fd < 0 ? -1 : 0;
            });
        unique_fd file = adopt_fd(fd);
        const std::string rel = at.rel_of(made);
        struct stat st;
        if (fstat(fd, &st) != 0)
            throw Failure(cannot(Cannot::write, rel, errno));
        record(rel, 'f', at.norm, identity_of(st));
        write_file(in, e, file, rel);
    }

    // The data, then the mode and time, then the close, whose error may be the first sign of a
    // full disk.
    void write_file(ArchiveInput &in, archive_entry *e, unique_fd &file, const std::string &rel)
    {
        write_data(in, fd_of(file), e, rel);
        // Set-user-ID, set-group-ID and sticky bits never come out of an archive.
        if (fchmod(fd_of(file), archive_entry_perm(e) & 0777 & ~saved_umask) != 0)
            throw Failure(cannot(Cannot::write, rel, errno));
        if (archive_entry_mtime_is_set(e)) {
            timespec times[2] = {{0, UTIME_NOW}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
            // A time the file system cannot hold (FAT has none before 1980) is no reason to lose
            // the file: its content is what the user asked for.
            (void)futimens(fd_of(file), times);
        }
        if (close_checked(file) != 0)
            throw Failure(cannot(Cannot::write, rel, errno));
    }

    void write_data(ArchiveInput &in, int fd, archive_entry *e, const std::string &shown)
    {
        const void *data;
        size_t size;
        int64_t offset;
        int64_t end = 0;
        while (in.read_block(&data, &size, &offset)) {
            const char *p = static_cast<const char *>(data);
            while (size > 0) {
                ssize_t n = pwrite(fd, p, size, offset);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw Failure(cannot(Cannot::write, shown, n < 0 ? errno : ENOSPC));
                p += n;
                size -= size_t(n);
                offset += n;
            }
            if (offset > end)
                end = offset;
            job_.set_amount(before_ + in.position(), total_);
        }
        // A sparse file may end in a hole.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > end &&
            ftruncate(fd, archive_entry_size(e)) != 0)
            throw Failure(cannot(Cannot::write, shown, errno));
    }

    // A link's target as written here: a target that climbs to the destination and descends into
    // a top-level name that this run had to number leads to the numbered one, so that the link
    // never shows a folder of the user's that the archive knows nothing of.
    std::string target_here(size_t depth, const std::string &target)
    {
        return retarget(depth, target,
                        [this](const std::string &name, bool more) { return map_top(name, more); });
    }

    // The name the archive's top-level item gets: its own, or a numbered one when the destination
    // already holds that name.
    std::string map_top(const std::string &name, bool folder)
    {
        auto found = top_.find(name);
        if (found != top_.end())
            return found->second;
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
        top_.emplace(name, chosen);
        return chosen;
    }

    // Creates `first` in the folder `where`, or when that exists the next free numbered form of
    // `base`. Never replaces.
    template <class Make>
    std::string create_unique(const std::string &where, const std::string &first, const std::string &base,
                              bool folder, Make make)
    {
        std::string name = first;
        int n = 0;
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

    // Opens the folder that holds the entry, creating the missing ones; never through a link.
    int open_parent(const std::vector<std::string> &parts)
    {
        const size_t count = parts.size() - 1;
        for (;;) {
            size_t failed = 0;
            const int fd = walk_.open(parts, count, &failed);
            if (fd >= 0)
                return fd;
            const int err = errno;
            const std::string here = join(parts, failed + 1);
            const int at = walk_.open(parts, failed);
            if (at < 0)
                throw Failure(folder_cannot(Cannot::open, join(parts, failed), errno));
            if (err == ENOENT) {
                if (mkdirat(at, parts[failed].c_str(), 0700) != 0)
                    throw Failure(folder_cannot(Cannot::create, here, errno));
                const Identity id = identity_at(at, parts[failed], here);
                record(here, 'd', "", id);
                folders_.emplace(here, FolderFix{mode_t(0777 & ~saved_umask), false, {}, id});
                continue;
            }
            struct stat st;
            if (fstatat(at, parts[failed].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(st.st_mode))
                    // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the link's path
                    throw Refused{say(_("it lies behind the symbolic link \"%s\""), here)};
                if (!S_ISDIR(st.st_mode))
                    // TRANSLATORS: why an entry was left out, after "... was not extracted: "; a path that is
                    // in the way
                    throw Refused{say(_("\"%s\" is not a folder"), here)};
            }
            throw Failure(folder_cannot(Cannot::open, here, err));
        }
    }

    // What `name` in `parent` is, right after this run made it.
    Identity identity_at(int parent, const std::string &name, const std::string &rel)
    {
        struct stat st;
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            changed_meanwhile(rel);
        return identity_of(st);
    }

    void record(const std::string &rel, char kind, const std::string &entry_name, Identity id,
                const std::string &link_target = "")
    {
        created_.push_back({rel, kind == 'd', id});
        if (!entry_name.empty())
            extracted_[entry_name] = {rel, kind, id, link_target};
    }

    // Modes and times of folders last: a read-only folder must still take its entries, and every
    // entry written into a folder would move its time again. Each folder is reached afresh, never
    // through a link, and changed only while it is still the one this run made.
    void finish_folders()
    {
        walk_.clear();
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            const auto names = path_names(it->first);
            const int fd = walk_.open(names, names.size());
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0 || identity_of(st) != it->second.id)
                changed_meanwhile(it->first);
            if (it->second.has_mtime) {
                timespec times[2] = {{0, UTIME_NOW}, it->second.mtime};
                // As for files: a time the file system cannot hold is not worth the extraction.
                (void)futimens(fd, times);
            }
            if (fchmod(fd, it->second.mode) != 0)
                throw Failure(folder_cannot(Cannot::change, it->first, errno));
        }
    }

    int dest_fd_;
    std::string shown_;
    Job &job_;
    uint64_t before_, total_;
    size_t name_max_ = 255;
    std::map<std::string, std::string> top_;
    std::map<std::string, Extracted> extracted_; // entry name -> what it became
    std::set<std::string> refused_links_;
    std::map<std::string, FolderFix> folders_;
    std::vector<Created> created_;
    FolderWalk walk_;        // to the folders that entries go into
    FolderWalk source_walk_; // to the files that hard links name
    Numbering numbering_;
    std::vector<StagedLink> links_;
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
        unique_fd next =
            adopt_fd(openat(fd_of(fd), it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

} // namespace

ExtractOutcome extract_archives(const std::vector<ExtractItem> &items, Job &job)
{
    std::vector<MadeFolder> made_destinations;
    struct Done {
        unique_fd dest; // outlives its staging, which is removed through it
        std::unique_ptr<Staging> staging;
        bool own_folder;
        std::vector<StagedLink> links;
    };
    std::vector<Done> done;
    // A run that fails or is cancelled leaves nothing behind, the archives done before included.
    // Each archive's hidden folder goes with its staging, newest first.
    auto undo = [&] {
        while (!done.empty())
            done.pop_back();
        remove_empty(made_destinations);
    };

    // The amount of the run is what it reads of its archives.
    uint64_t total = 0, before = 0;
    for (const ExtractItem &item : items) {
        struct stat st;
        if (stat(item.archive.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += uint64_t(st.st_size);
    }
    try {
        for (size_t i = 0; i < items.size(); ++i) {
            const ExtractItem &item = items[i];
            // TRANSLATORS: what the progress window says it does; %s is the archive's name.
            job.set_stage(say(_("Extracting \"%s\""), base_name(item.archive)), i + 1, items.size());
            ArchiveInput in(item.archive, job);
            unique_fd dest = open_destination(item.destination, made_destinations, job);
            auto staging = std::make_unique<Staging>(fd_of(dest), item.destination, base_name(item.archive));
            Extractor x(staging->fd(), base_name(item.archive), job, before, total);
            x.selection = item.selection;
            x.run(in);
            before += in.size();
            done.push_back({std::move(dest), std::move(staging), item.own_folder, x.take_links()});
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
            d.staging->place(job, d.own_folder, d.links);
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
