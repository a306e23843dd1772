#include "zorvik/extract.hpp"

#include <cerrno>
#include <fcntl.h>
#include <glib.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvik/layout.hpp"
#include "zorvik/numbering.hpp"
#include "zorvik/paths.hpp"
#include "zorvik/reader.hpp"

namespace zorvik {

namespace {

std::string quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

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

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// What one archive created, relative to its destination, oldest first.
struct Created {
    std::string rel;
    bool folder;
};

struct FolderFix {
    mode_t mode;
    bool has_mtime;
    timespec mtime;
};

// Removes what was created, newest first; folders are made writable again first, since their
// final modes may already forbid it.
void remove_created(int dest_fd, const std::vector<Created> &created)
{
    for (const Created &c : created)
        if (c.folder)
            fchmodat(dest_fd, c.rel.c_str(), 0700, 0);
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        unlinkat(dest_fd, it->rel.c_str(), it->folder ? AT_REMOVEDIR : 0);
}

class Extractor {
public:
    Extractor(int dest_fd, std::string shown, Job &job, double base, double share)
        : dest_fd_(dest_fd), shown_(std::move(shown)), job_(job), base_(base), share_(share)
    {}

    void run(ArchiveInput &in)
    {
        try {
            while (archive_entry *e = in.next()) {
                const char *name = archive_entry_pathname(e);
                std::string shown_name = name ? name : "(an entry without a readable name)";
                job_.set_item(shown_name);
                try {
                    if (name == nullptr)
                        throw Refused{"its name cannot be read"};
                    entry(in, e, name);
                } catch (const Refused &r) {
                    job_.note(quoted(shown_name) + " in " + quoted(shown_) + " was not extracted: " + r.why +
                              ".");
                }
                job_.set_fraction(base_ + share_ * in.fraction());
            }
            parent_fd_.reset();
            finish_folders();
        } catch (...) {
            parent_fd_.reset();
            remove_created(dest_fd_, created_);
            throw;
        }
    }

    std::vector<Created> take_created() { return std::move(created_); }

private:
    void entry(ArchiveInput &in, archive_entry *e, const char *name)
    {
        EntryPath path = sanitize_entry_path(name);
        if (!path.refusal.empty())
            throw Refused{path.refusal};
        if (path.parts.empty())
            return; // "./": the destination itself
        const std::string norm = join(path.parts, path.parts.size());
        for (size_t n = 1; n < path.parts.size(); ++n)
            if (refused_links_.count(join(path.parts, n)))
                throw Refused{"it lies behind the refused link " + quoted(join(path.parts, n))};

        const mode_t type = archive_entry_filetype(e);
        const char *hardlink = archive_entry_hardlink(e);
        if (!hardlink) {
            if (type == AE_IFCHR || type == AE_IFBLK)
                throw Refused{"it is a device node"};
            if (type == AE_IFSOCK)
                throw Refused{"it is a socket"};
            if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && type != AE_IFIFO)
                throw Refused{"it is of an unknown kind"};
        }

        std::vector<std::string> parts = path.parts;
        const bool top_is_folder = parts.size() > 1 || (type == AE_IFDIR && !hardlink);
        parts[0] = map_top(path.parts[0], top_is_folder);
        const int parent = open_parent(parts);
        const std::string parent_rel = join(parts, parts.size() - 1);
        const std::string leaf = parts.back();
        const std::string original_leaf = path.parts.back();
        auto rel_of = [&](const std::string &n) { return parent_rel.empty() ? n : parent_rel + "/" + n; };

        if (hardlink) {
            EntryPath to = sanitize_entry_path(hardlink);
            if (!to.refusal.empty() || to.parts.empty())
                throw Refused{"it is a hard link to " + quoted(hardlink) + ", outside the destination"};
            auto found = extracted_.find(join(to.parts, to.parts.size()));
            if (found == extracted_.end())
                throw Refused{"it is a hard link to " + quoted(hardlink) +
                              ", which is not among the extracted files"};
            if (folders_.count(found->second))
                throw Refused{"it is a hard link to the folder " + quoted(hardlink)};
            const std::string made =
                create_unique(parent_rel, leaf, original_leaf, false, [&](const char *n) {
                    return linkat(dest_fd_, found->second.c_str(), parent, n, 0);
                });
            record(rel_of(made), false, norm);
            return;
        }

        switch (type) {
        case AE_IFDIR: {
            const std::string rel = rel_of(leaf);
            auto fix = folders_.find(rel);
            if (fix == folders_.end()) {
                const std::string made =
                    create_unique(parent_rel, leaf, original_leaf, true,
                                  [&](const char *n) { return mkdirat(parent, n, 0700); });
                fix = folders_.emplace(rel_of(made), FolderFix{}).first;
                record(rel_of(made), true, norm);
            }
            fix->second.mode = archive_entry_perm(e) & 01777 & ~saved_umask;
            fix->second.has_mtime = archive_entry_mtime_is_set(e);
            fix->second.mtime = {archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
            return;
        }
        case AE_IFLNK: {
            const char *target = archive_entry_symlink(e);
            if (auto why = link_refusal(parts.size() - 1, target ? target : "")) {
                refused_links_.insert(norm);
                throw Refused{*why};
            }
            const std::string made =
                create_unique(parent_rel, leaf, original_leaf, false,
                              [&](const char *n) { return symlinkat(target, parent, n); });
            record(rel_of(made), false, norm);
            set_times(parent, made, e, AT_SYMLINK_NOFOLLOW);
            return;
        }
        case AE_IFIFO: {
            const std::string made =
                create_unique(parent_rel, leaf, original_leaf, false, [&](const char *n) {
                    return mkfifoat(parent, n, archive_entry_perm(e) & 0777 & ~saved_umask);
                });
            record(rel_of(made), false, norm);
            return;
        }
        default: break;
        }

        int fd = -1;
        const std::string made = create_unique(parent_rel, leaf, original_leaf, false, [&](const char *n) {
            fd = openat(parent, n, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            return fd < 0 ? -1 : 0;
        });
        Fd file(fd);
        record(rel_of(made), false, norm);
        write_data(in, file.get(), e, made);
        // Set-user-ID, set-group-ID and sticky bits never come out of an archive.
        if (fchmod(file.get(), archive_entry_perm(e) & 0777 & ~saved_umask) != 0)
            throw Failure(quoted(made) + " cannot be written: " + g_strerror(errno) + ".");
        if (archive_entry_mtime_is_set(e)) {
            timespec times[2] = {{0, UTIME_NOW}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
            futimens(file.get(), times);
        }
        if (::close(file.release()) != 0)
            throw Failure(quoted(made) + " cannot be written: " + g_strerror(errno) + ".");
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
                    throw Failure(quoted(shown) +
                                  " cannot be written: " + g_strerror(n < 0 ? errno : ENOSPC) + ".");
                p += n;
                size -= size_t(n);
                offset += n;
            }
            if (offset > end)
                end = offset;
            job_.set_fraction(base_ + share_ * in.fraction());
        }
        // A sparse file may end in a hole.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > end &&
            ftruncate(fd, archive_entry_size(e)) != 0)
            throw Failure(quoted(shown) + " cannot be written: " + g_strerror(errno) + ".");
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
        for (int n = 2; fstatat(dest_fd_, chosen.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
             ++n) {
            if (n > 100000)
                throw Failure("No free name is left for " + quoted(name) + ".");
            chosen = numbered_name(name, n, folder);
        }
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
            if (errno != EEXIST)
                throw Failure(quoted(name) + " cannot be created: " + g_strerror(errno) + ".");
            if (probes > 100000)
                throw Failure("No free name is left for " + quoted(base) + ".");
            n = n == 0 ? numbering_.first(where, base) : n + 1;
            name = numbered_name(base, n, folder);
        }
    }

    // Opens the folder that holds the entry, creating the missing ones; never through a link.
    int open_parent(const std::vector<std::string> &parts)
    {
        const std::string rel = join(parts, parts.size() - 1);
        if (rel.empty())
            return dest_fd_;
        if (parent_fd_.get() >= 0 && rel == parent_rel_)
            return parent_fd_.get();
        parent_fd_.reset();
        Fd current;
        int at = dest_fd_;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::string here = join(parts, i + 1);
            int fd = openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) {
                if (mkdirat(at, parts[i].c_str(), 0700) != 0)
                    throw Failure(quoted(here) + " cannot be created: " + g_strerror(errno) + ".");
                record(here, true, "");
                folders_.emplace(here, FolderFix{mode_t(0777 & ~saved_umask), false, {}});
                fd = openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (fd < 0) {
                struct stat st;
                if (fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    throw Refused{"it lies behind the symbolic link " + quoted(here)};
                if (errno == ENOTDIR || errno == ELOOP ||
                    (fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0))
                    throw Refused{quoted(here) + " is not a folder"};
                throw Failure(quoted(here) + " cannot be opened: " + g_strerror(errno) + ".");
            }
            current.reset(fd);
            at = fd;
        }
        parent_fd_ = std::move(current);
        parent_rel_ = rel;
        return parent_fd_.get();
    }

    void record(const std::string &rel, bool folder, const std::string &entry_name)
    {
        created_.push_back({rel, folder});
        if (!entry_name.empty())
            extracted_[entry_name] = rel;
    }

    void set_times(int parent, const std::string &name, archive_entry *e, int flags)
    {
        if (!archive_entry_mtime_is_set(e))
            return;
        timespec times[2] = {{0, UTIME_NOW}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
        utimensat(parent, name.c_str(), times, flags);
    }

    // Modes and times of folders last: a read-only folder must still take its entries, and every
    // entry written into a folder would move its time again.
    void finish_folders()
    {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            if (it->second.has_mtime) {
                timespec times[2] = {{0, UTIME_NOW}, it->second.mtime};
                utimensat(dest_fd_, it->first.c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
            fchmodat(dest_fd_, it->first.c_str(), it->second.mode, 0);
        }
    }

    int dest_fd_;
    std::string shown_;
    Job &job_;
    double base_, share_;
    std::map<std::string, std::string> top_;
    std::map<std::string, std::string> extracted_; // entry name -> where it went
    std::set<std::string> refused_links_;
    std::map<std::string, FolderFix> folders_;
    std::vector<Created> created_;
    Numbering numbering_;
    Fd parent_fd_;
    std::string parent_rel_;
};

// Creates the destination and its missing parents; notes the ones it made, top first.
Fd open_destination(const std::string &dest, std::vector<std::string> &made)
{
    std::vector<std::string> missing;
    std::string at = dest;
    struct stat st;
    while (stat(at.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throw Failure("The folder " + quoted(at) + " cannot be used: " + g_strerror(errno) + ".");
        missing.push_back(at);
        std::string up = dir_name(at);
        if (up == at)
            break;
        at = up;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0777 & ~saved_umask) != 0 && errno != EEXIST)
            throw Failure("The folder " + quoted(*it) + " cannot be created: " + g_strerror(errno) + ".");
        made.push_back(*it);
    }
    int fd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Failure("The destination " + quoted(dest) +
                      " is not a folder that can be opened: " + g_strerror(errno) + ".");
    return Fd(fd);
}

} // namespace

std::vector<std::string> extract_archives(const std::vector<ExtractItem> &items, Job &job)
{
    std::vector<std::string> failures;
    std::vector<std::string> made_destinations;
    struct Done {
        Fd dest; // outlives its staging, which is removed through it
        std::unique_ptr<Staging> staging;
        bool own_folder;
    };
    std::vector<Done> done;
    auto remove_empty_destinations = [&] {
        for (auto it = made_destinations.rbegin(); it != made_destinations.rend(); ++it)
            rmdir(it->c_str());
    };

    try {
        for (size_t i = 0; i < items.size(); ++i) {
            const ExtractItem &item = items[i];
            try {
                ArchiveInput in(item.archive, job);
                Fd dest = open_destination(item.destination, made_destinations);
                auto staging =
                    std::make_unique<Staging>(dest.get(), item.destination, base_name(item.archive));
                Extractor x(staging->fd(), base_name(item.archive), job, double(i) / double(items.size()),
                            1.0 / double(items.size()));
                x.run(in);
                done.push_back({std::move(dest), std::move(staging), item.own_folder});
            } catch (const Failure &f) {
                failures.emplace_back(f.what());
            }
        }
    } catch (const Cancelled &) {
        done.clear();
        remove_empty_destinations();
        throw;
    }
    // Nothing is in place before every archive is complete: a cancel until here leaves nothing.
    for (Done &d : done) {
        try {
            d.staging->place(job, d.own_folder);
        } catch (const Failure &f) {
            failures.emplace_back(f.what());
        }
    }
    done.clear();
    // Only empty ones go: a destination that we made holds the successful archives' output.
    remove_empty_destinations();
    job.set_fraction(1.0);
    return failures;
}

} // namespace zorvik
