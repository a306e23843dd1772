#include "zorvik/create.hpp"

#include <algorithm>
#include <archive.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <map>
#include <set>
#include <unistd.h>
#include <zlib.h>

#include "zorvik/conflicts.hpp"
#include "zorvik/folder_walk.hpp"
#include "zorvik/formats.hpp"
#include "zorvik/i18n.hpp"
#include "zorvik/messages.hpp"
#include "zorvik/name_encoding.hpp"
#include "zorvik/own_archive.hpp"
#include "zorvik/parallel_gzip.hpp"
#include "zorvik/paths.hpp"
#include "zorvik/rar.hpp"
#include "zorvik/reader.hpp"

namespace zorvik {

namespace {

constexpr uint32_t no_item = UINT32_MAX;

struct Item {
    uint32_t parent; // the folder item it lies in; no_item for an input
    uint32_t depth;  // how many folders of its input it lies below
    std::string leaf;
    size_t input; // which input it was found under
    struct stat st;
    std::string renamed =
        {};               // the whole name in the archive, when it is not its own (kept beside an old one)
    bool skipped = false; // an entry of the archive of that name stays instead
};

// Everything under the inputs, parents before children, folders sorted by name, each item by its
// name in the folder item that holds it. Each input's folder is held open and everything below
// it is reached one name at a time, never through a link, so that depth is no limit and a folder
// swapped meanwhile is not followed; and in as many steps as there are items, however deep.
class Scanner {
public:
    // In a format that keeps only UTF-8 names, a file of any other name is left out with a note
    // rather than written under a name that no reader, this one included, gives back.
    Scanner(Job &job, const struct stat *skip, const WriteFormat &format)
        : job_(job),
          skip_(skip),
          format_(format),
          utf8_names_(keeps_only_utf8_names(format))
    {}

    void add_input(const std::string &path)
    {
        const std::string name = base_name(path);
        if (name.empty() || name == "/" || name == "." || name == "..")
            throw Failure(say(_("\"%s\" cannot be added: it has no name of its own."), path));
        unique_fd parent = adopt_fd(open(dir_name(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!parent || fstatat(fd_of(parent), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            throw Failure(cannot(Cannot::add, name, errno));
        auto same = top_.find(name);
        if (same != top_.end()) {
            if (same->second == identity_of(st))
                return; // the same file given twice
            throw Failure(
                say(_("Two of the files to add are named \"%s\": an archive cannot hold both."), name));
        }
        top_.emplace(name, identity_of(st));
        walks.push_back(std::make_unique<FolderWalk>(fd_of(parent)));
        roots_.push_back(std::move(parent));
        const size_t input = roots_.size() - 1;
        if (take(no_item, name, input, st) && S_ISDIR(st.st_mode))
            scan_folder(input, uint32_t(items.size() - 1));
    }

    // The whole name of every item, for the questions about names an archive holds already.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            all[i] = items[i].parent == no_item ? items[i].leaf : all[items[i].parent] + "/" + items[i].leaf;
        return all;
    }

    std::vector<Item> items;
    uint64_t bytes = 0;
    // walks[i] reaches what is under input i.
    std::vector<std::unique_ptr<FolderWalk>> walks;

private:
    // Whether it goes into the archive; it is then the last item.
    bool take(uint32_t parent, const std::string &leaf, size_t input, const struct stat &st)
    {
        job_.check_cancel();
        // The archive never goes into itself, when a folder being added holds it.
        if (skip_ && st.st_dev == skip_->st_dev && st.st_ino == skip_->st_ino)
            return false;
        if (utf8_names_ && !is_utf8(leaf)) {
            // TRANSLATORS: %1$s is a file's path, %2$s an archive type such as ".zip"
            job_.note(
                say(_("\"%1$s\" was not added: its name is not valid UTF-8, and a %2$s archive keeps only "
                      "names that are."),
                    name_of(parent, leaf), format_.extension));
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            bytes += uint64_t(st.st_size);
        } else if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            job_.note(say(_("\"%s\" was not added: it is a special file, not a file or a folder."),
                          name_of(parent, leaf)));
            return false;
        }
        const uint32_t depth = parent == no_item ? 0 : items[parent].depth + 1;
        items.push_back({parent, depth, leaf, input, st});
        return true;
    }

    std::string name_of(uint32_t parent, const std::string &leaf) const
    {
        std::string name = leaf;
        for (uint32_t p = parent; p != no_item; p = items[p].parent)
            name = items[p].leaf + "/" + name;
        return name;
    }

    // Everything below the folder item `top`, depth first.
    void scan_folder(size_t input, uint32_t top)
    {
        FolderWalk &walk = *walks[input];
        walk.clear();
        struct Level {
            uint32_t item;
            std::vector<std::string> children;
            size_t next = 0;
        };
        std::vector<Level> stack;
        auto enter = [&](uint32_t item) { stack.push_back({item, read_folder(walk, item)}); };
        enter(top);
        while (!stack.empty()) {
            Level &level = stack.back();
            if (level.next == level.children.size()) {
                const Item &done = items[level.item];
                stack.pop_back();
                if (!stack.empty() && walk.ascend() < 0)
                    throw Failure(say(_("\"%s\" was changed by another program while it was being added."),
                                      name_of(done.parent, done.leaf)));
                continue;
            }
            const std::string &child = level.children[level.next++];
            const uint32_t parent = level.item;
            struct stat cst;
            if (fstatat(walk.current(), child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
                throw Failure(cannot(Cannot::add, name_of(parent, child), errno));
            if (take(parent, child, input, cst) && S_ISDIR(cst.st_mode))
                enter(uint32_t(items.size() - 1));
        }
        walk.clear();
    }

    // The names in the folder item `item`, sorted; the walk goes down into it.
    std::vector<std::string> read_folder(FolderWalk &walk, uint32_t item)
    {
        const Item &it = items[item];
        const int folder = walk.descend(it.leaf);
        if (folder < 0)
            throw Failure(folder_cannot(Cannot::read, name_of(it.parent, it.leaf), errno));
        if (walk.current_id() != identity_of(it.st))
            throw Failure(say(_("\"%s\" was changed by another program while it was being added."),
                              name_of(it.parent, it.leaf)));
        errno = 0;
        std::vector<std::string> children = folder_names(folder);
        if (errno != 0)
            throw Failure(folder_cannot(Cannot::read, name_of(it.parent, it.leaf), errno));
        std::sort(children.begin(), children.end());
        return children;
    }

    Job &job_;
    const struct stat *skip_;
    const WriteFormat &format_;
    bool utf8_names_;
    std::map<std::string, Identity> top_;
    std::vector<unique_fd> roots_;
};

// Where the writing stands among the items: the folder that holds the item, open, and the item's
// whole name. The items come parents first and each folder's contents right after it, so each
// step costs what separates an item from the one before, never the whole depth.
class ItemCursor {
public:
    ItemCursor(const std::vector<Item> &items, const std::vector<std::unique_ptr<FolderWalk>> &walks)
        : items_(items), walks_(walks)
    {}

    // Moves to item `i`: the folder that holds it, open (-1 with errno set when it cannot be
    // reached), and its name below its input's folder in name().
    int move_to(size_t i)
    {
        const Item &item = items_[i];
        if (item.input != input_) {
            if (input_ != size_t(-1))
                walks_[input_]->clear();
            chain_.clear();
            starts_.clear();
            path_.clear();
            input_ = item.input;
        }
        FolderWalk &walk = *walks_[input_];
        // The folders to go down into, deepest first, up to one the walk stands in.
        std::vector<uint32_t> down;
        uint32_t q = item.parent;
        while (q != no_item && !(chain_.size() > items_[q].depth && chain_[items_[q].depth] == q)) {
            down.push_back(q);
            q = items_[q].parent;
        }
        const size_t keep = q == no_item ? 0 : items_[q].depth + 1;
        while (chain_.size() > keep) {
            chain_.pop_back();
            path_.resize(starts_.back());
            starts_.pop_back();
            if (walk.ascend() < 0)
                return -1;
        }
        for (auto it = down.rbegin(); it != down.rend(); ++it) {
            if (walk.descend(items_[*it].leaf) < 0)
                return -1;
            starts_.push_back(path_.size());
            path_ += (path_.empty() ? "" : "/") + items_[*it].leaf;
            chain_.push_back(*it);
        }
        name_ = path_.empty() ? item.leaf : path_ + "/" + item.leaf;
        return walk.current();
    }

    const std::string &name() const { return name_; }

private:
    const std::vector<Item> &items_;
    const std::vector<std::unique_ptr<FolderWalk>> &walks_;
    size_t input_ = size_t(-1);
    std::vector<uint32_t> chain_; // the folder items the walk stands in, from the top
    std::vector<size_t> starts_;  // where each one's name begins in path_
    std::string path_;
    std::string name_;
};

class Writer {
public:
    Writer(const WriteFormat &format, int fd, const std::string &shown, const std::string &password,
           bool zipcrypto)
        : shown_(shown)
    {
        a_.reset(archive_write_new());
        if (!a_)
            throw Failure(_("Out of memory."));
        const std::string options = write_options(format);
        // gzip is deflated on every core by our own compressor, behind an uncompressed archive.
        const bool gzip = format.filter == ARCHIVE_FILTER_GZIP;
        if (archive_write_set_format(a_.get(), format.format) != ARCHIVE_OK ||
            archive_write_add_filter(a_.get(), gzip ? ARCHIVE_FILTER_NONE : format.filter) != ARCHIVE_OK ||
            (!options.empty() && archive_write_set_options(a_.get(), options.c_str()) != ARCHIVE_OK))
            fail();
        if (!password.empty() &&
            (archive_write_set_options(
                 a_.get(), zipcrypto ? "zip:encryption=zipcrypt" : "zip:encryption=aes256") != ARCHIVE_OK ||
             archive_write_set_passphrase(a_.get(), password.c_str()) != ARCHIVE_OK))
            fail();
        if (gzip) {
            gzip_ = std::make_unique<ParallelGzip>(fd, Z_DEFAULT_COMPRESSION, g_get_num_processors());
            if (archive_write_open2(a_.get(), this, nullptr, write_gzip, nullptr, nullptr) != ARCHIVE_OK)
                fail();
        } else if (archive_write_open_fd(a_.get(), fd) != ARCHIVE_OK) {
            fail();
        }
    }

    void header(archive_entry *e)
    {
        int rc = archive_write_header(a_.get(), e);
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            fail();
    }

    void data(const void *buf, size_t size)
    {
        const char *p = static_cast<const char *>(buf);
        while (size > 0) {
            la_ssize_t n = archive_write_data(a_.get(), p, size);
            if (n < 0)
                fail();
            if (n == 0)
                return; // the entry is full: the file grew after it was looked at
            p += n;
            size -= size_t(n);
        }
    }

    // An unfinished archive is abandoned as it is: a clean close would first pad the current
    // entry to its full size, gigabytes of zeros perhaps, after the user asked to stop.
    ~Writer()
    {
        if (!closed_)
            archive_write_fail(a_.get());
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void close()
    {
        closed_ = true;
        if (archive_write_close(a_.get()) != ARCHIVE_OK)
            fail();
        if (gzip_ && !gzip_->finish())
            throw Failure(cannot(Cannot::write, shown_, errno));
    }

    [[noreturn]] void fail() const
    {
        const int err = archive_errno(a_.get());
        if (err > 0)
            throw Failure(cannot(Cannot::write, shown_, err));
        const char *detail = archive_error_string(a_.get());
        throw Failure(with_library_detail(say(_("\"%s\" cannot be written."), shown_), detail));
    }

private:
    static la_ssize_t write_gzip(archive *a, void *self, const void *buf, size_t size)
    {
        if (static_cast<Writer *>(self)->gzip_->write(buf, size))
            return la_ssize_t(size);
        archive_set_error(a, errno, "%s", g_strerror(errno));
        return -1;
    }

    std::string shown_;
    // Declared before the archive, so that the archive, which writes into it, goes first.
    std::unique_ptr<ParallelGzip> gzip_;
    archive_writer a_;
    bool closed_ = false;
};

[[noreturn]] void no_temp(const std::string &target, int err)
{
    // TRANSLATORS: the first %s is a folder, the second the system's reason.
    throw Failure(
        say(_("No file can be created in the folder \"%s\": %s."), dir_name(target), g_strerror(err)));
}

[[noreturn]] void made_meanwhile(const std::string &leaf)
{
    throw Failure(say(_("\"%s\" was made by another program meanwhile; it was left as it is."), leaf));
}

// The parts of adding, in the order add_to_archive() takes them.

const WriteFormat &format_of(const std::string &shown)
{
    const WriteFormat *format = write_format_for(shown);
    if (format == nullptr)
        // TRANSLATORS: %1$s is the archive's name, %2$s the list of types (".zip, .7z, .tar, ...").
        throw Failure(say(_("\"%1$s\" cannot be created: its name does not end in an archive type that can "
                            "be written (%2$s)."),
                          shown, writable_extensions()));
    return *format;
}

// Adding replaces the archive by a new one beside it, which the folder allows even for a file
// that may not be written; a file the user may not change stays as it is, as with a tool that
// writes in place.
void check_can_change(const std::string &target, const std::string &shown)
{
    unique_fd probe = adopt_fd(open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!probe)
        throw Failure(cannot(Cannot::change, shown, errno));
}

struct Progress {
    Job &job;
    double old_share; // the existing archive's size
    double total;
    double done = 0;
};

// The existing archive's entries, but for those that a new entry replaces. It must be an archive
// of the kind its name says: anything else (a compressed text, an archive of another format) is
// refused before a byte of it is lost.
void copy_old_entries(const std::string &target, const WriteFormat &format,
                      const std::set<std::string> &replaced, Writer &out, std::vector<char> &buf,
                      Progress &progress)
{
    const std::string shown = base_name(target);
    ArchiveInput old(target, progress.job, Accept::archive_only);
    const double share = progress.old_share;
    bool first = true;
    while (archive_entry *e = old.next()) {
        if (first && old.format() != 0 &&
            (old.format() & ARCHIVE_FORMAT_BASE_MASK) != (format.format & ARCHIVE_FORMAT_BASE_MASK)) {
            // TRANSLATORS: %1$s is the archive's name, %2$s the type its name promises (".zip").
            throw Failure(say(_("Nothing can be added to \"%1$s\": it is not a %2$s archive."), shown,
                              format.extension));
        }
        first = false;
        const char *name = archive_entry_pathname(e);
        if (name == nullptr)
            old.fail(say(_("An entry's name in \"%s\" cannot be read."), shown));
        if (keeps_only_utf8_names(format) && !is_utf8(name))
            // A zip's name in a code page that the user's cannot read stays bytes, which the new
            // archive would mark as UTF-8 and so lose; the archive is left as it is instead.
            // TRANSLATORS: %1$s is the archive's name, %2$s an entry's, %3$s a code page such as
            // "CP932", %4$s an archive type such as ".zip".
            throw Failure(say(_("Nothing can be added to \"%1$s\": the name of its entry \"%2$s\" is not "
                                "UTF-8 and cannot be read in the code page %3$s either, so a new %4$s "
                                "archive could not keep it."),
                              shown, name, old.legacy_names(), format.extension));
        if (replaced.count(normalized_entry_name(name)))
            continue;
        if (archive_entry_is_encrypted(e))
            throw Failure(
                say(_("Nothing can be added to \"%s\": its entries are protected by a password."), shown));
        progress.job.set_item(name);
        out.header(e);
        for (;;) {
            progress.job.check_cancel();
            la_ssize_t n = archive_read_data(old.handle(), buf.data(), buf.size());
            if (n < 0)
                old.fail(say(_("\"%1$s\" in \"%2$s\" cannot be read."), name, shown));
            if (n == 0)
                break;
            out.data(buf.data(), size_t(n));
            progress.job.set_fraction(old.fraction() * share / progress.total);
        }
    }
    progress.done += share;
}

// One new entry: its header from what it is now, and a file's data, which must still be all there.
void add_item(const Item &item, ItemCursor &at, size_t index, Writer &out, std::vector<char> &buf,
              Progress &progress)
{
    Job &job = progress.job;
    job.check_cancel();
    const int parent = at.move_to(index);
    const std::string &name = at.name();
    job.set_item(name);
    if (parent < 0)
        throw Failure(cannot(Cannot::read, name, errno));
    const char *leaf = item.leaf.c_str();
    archive_entry_ptr e(archive_entry_new());
    archive_entry_copy_pathname(e.get(), item.renamed.empty() ? name.c_str() : item.renamed.c_str());
    unique_fd file;
    struct stat st = item.st;
    if (S_ISREG(st.st_mode)) {
        // Non-blocking, so that a named pipe put in the file's place cannot hold the program.
        file = adopt_fd(openat(parent, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file || fstat(fd_of(file), &st) != 0)
            throw Failure(cannot(Cannot::read, name, errno));
        if (!S_ISREG(st.st_mode))
            throw Failure(say(_("\"%s\" was changed by another program while it was being added."), name));
        (void)posix_fadvise(fd_of(file), 0, 0, POSIX_FADV_SEQUENTIAL); // a hint, nothing depends on it
        job.exposed("file opened", name);
    } else if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlinkat(parent, leaf, target.data(), target.size() - 1);
        if (n < 0)
            throw Failure(cannot(Cannot::read, name, errno));
        target[size_t(n)] = '\0';
        archive_entry_copy_symlink(e.get(), target.data());
    }
    archive_entry_copy_stat(e.get(), &st);
    if (!S_ISREG(st.st_mode))
        archive_entry_set_size(e.get(), 0);
    out.header(e.get());
    if (!file)
        return;
    off_t left = st.st_size;
    while (left > 0) {
        job.check_cancel();
        ssize_t n = read(fd_of(file), buf.data(), size_t(std::min<off_t>(left, off_t(buf.size()))));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Failure(cannot(Cannot::read, name, errno));
        }
        // The format would pad the rest with zeros: an archive that says less than the truth.
        if (n == 0)
            throw Failure(say(_("\"%s\" became shorter while it was being added."), name));
        out.data(buf.data(), size_t(n));
        left -= n;
        progress.done += double(n);
        job.set_fraction(progress.done / progress.total);
    }
}

// Names of new entries that old ones of the archive have: as the job answers (see names_for_added).
// Gives the names the entries of the archive that stay must not have.
std::set<std::string> settle_names(Scanner &scan, const std::vector<ListedEntry> &old,
                                   const std::string &archive, Job &job)
{
    const std::vector<std::string> own = scan.names();
    std::vector<NewEntry> added;
    for (size_t i = 0; i < own.size(); ++i)
        added.push_back({own[i], S_ISDIR(scan.items[i].st.st_mode)});
    const auto names = names_for_added(added, old, archive, job);
    std::set<std::string> replaced;
    for (size_t i = 0; i < scan.items.size(); ++i) {
        Item &item = scan.items[i];
        if (!names[i]) {
            item.skipped = true;
            continue;
        }
        if (*names[i] != own[i])
            item.renamed = *names[i];
        replaced.insert(normalized_entry_name(*names[i]));
    }
    return replaced;
}

} // namespace

TempBeside::TempBeside(const std::string &target, bool folder) : target_(target), leaf_(base_name(target))
{
    const std::string dir = dir_name(target);
    dir_ = adopt_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_)
        no_temp(target, errno);
    struct stat st;
    existed_ = fstatat(fd_of(dir_), leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    remove_abandoned(fd_of(dir_));
    if (!folder) {
        // 0666 less the umask: what a new file gets. Linked in later through /proc, which a
        // process without it (some containers) cannot use: that one takes the hidden folder.
        fd_ = adopt_fd(openat(fd_of(dir_), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (fd_ && access("/proc/self/fd", X_OK) == 0) {
            unnamed_ = true;
            return;
        }
        // Unnamed files are not made here: by file systems that have none, and by kernels that
        // take the flag for O_DIRECTORY alone. Any other answer is about this folder.
        if (!fd_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            no_temp(target, errno);
        fd_.reset();
    }
    hidden_.emplace(fd_of(dir_), dir, leaf_);
    if (folder) {
        path_ = hidden_->work_path();
        return;
    }
    fd_ = adopt_fd(
        openat(hidden_->work_fd(), leaf_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd_)
        no_temp(target, errno);
}

int TempBeside::fd() const
{
    return fd_ ? fd_of(fd_) : -1;
}

void TempBeside::link_unnamed()
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_of(fd_));
    struct stat st;
    if (fstat(fd_of(fd_), &st) != 0)
        throw Failure(cannot(Cannot::write, leaf_, errno));
    // A new archive is linked in under its own name, which never replaces anything; one that
    // replaces an archive comes in under a hidden name, renamed over it in one step.
    const std::string name = existed_ ? hidden_name(fd_of(dir_), leaf_) : leaf_;
    if (linkat(AT_FDCWD, proc, fd_of(dir_), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST && !existed_)
            made_meanwhile(leaf_);
        throw Failure(cannot(Cannot::put_in_place, leaf_, errno));
    }
    auto unlink_ours = [&] {
        struct stat now;
        if (fstatat(fd_of(dir_), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            identity_of(now) == identity_of(st))
            (void)unlinkat(fd_of(dir_), name.c_str(), 0);
    };
    if (close_checked(fd_) != 0) {
        const int err = errno;
        unlink_ours();
        throw Failure(cannot(Cannot::write, leaf_, err));
    }
    if (existed_ && renameat(fd_of(dir_), name.c_str(), fd_of(dir_), leaf_.c_str()) != 0) {
        const int err = errno;
        unlink_ours();
        throw Failure(cannot(Cannot::put_in_place, leaf_, err));
    }
}

void TempBeside::commit(const std::string &from)
{
    if (unnamed_)
        return link_unnamed();
    if (fd_ && close_checked(fd_) != 0)
        throw Failure(cannot(Cannot::write, leaf_, errno));
    const std::string from_leaf = path_.empty() ? leaf_ : base_name(from);
    const int rc = existed_ ? renameat(hidden_->work_fd(), from_leaf.c_str(), fd_of(dir_), leaf_.c_str())
                            : rename_noreplace(hidden_->work_fd(), from_leaf, fd_of(dir_), leaf_);
    if (rc != 0) {
        if (errno == EEXIST && !existed_)
            made_meanwhile(leaf_);
        throw Failure(cannot(Cannot::put_in_place, leaf_, errno));
    }
}

std::string resolve_target(const std::string &archive_path, struct stat *existing, bool *exists)
{
    std::string target = archive_path;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        zv::cstr real(realpath(target.c_str(), nullptr));
        if (!real)
            throw Failure(say(_("\"%s\" is a link to nothing."), base_name(archive_path)));
        target = real.get();
    }
    *exists = false;
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw Failure(say(_("\"%s\" exists and is not a file."), base_name(archive_path)));
        *exists = true;
        *existing = st;
    } else if (errno != ENOENT) {
        throw Failure(cannot(Cannot::use, base_name(archive_path), errno));
    }
    struct stat dst;
    std::string dir = dir_name(target);
    if (stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode))
        throw Failure(say(_("The folder \"%s\" does not exist."), dir));
    return target;
}

void add_to_archive(const std::vector<std::string> &inputs, const std::string &archive_path, Job &job,
                    const AddOptions &options)
{
    const std::string shown = base_name(archive_path);
    const WriteFormat &format = format_of(shown);
    if (!options.password.empty() && !format.takes_password)
        throw Failure(say(
            _("\"%s\" cannot be protected by a password: only .zip archives can carry one here."), shown));
    if (format.format == 0) {
        add_with_rar_tool(inputs, archive_path, job);
        return;
    }

    struct stat existing = {};
    bool exists = false;
    const std::string target = resolve_target(archive_path, &existing, &exists);
    const bool keep_old = exists && !options.replace_existing;
    if (keep_old)
        check_can_change(target, shown);

    Scanner scan(job, exists ? &existing : nullptr, format);
    for (const std::string &input : inputs)
        scan.add_input(input);
    std::set<std::string> replaced;
    if (keep_old)
        replaced = settle_names(scan, list_archive(target, job), archive_path, job);

    TempBeside temp(target);
    if (exists && fchmod(temp.fd(), existing.st_mode & 07777) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));

    // libarchive's 7z writer keeps the whole compressed archive in a file of its own until the end.
    std::optional<LibraryTempFilesHere> spool;
    if (format.format == ARCHIVE_FORMAT_7ZIP)
        spool.emplace(temp.folder_fd(), dir_name(target), shown);
    Writer out(format, temp.fd(), shown, options.password, options.zipcrypto);
    const double old_share = keep_old ? double(existing.st_size) : 0.0;
    Progress progress{job, old_share, old_share + double(scan.bytes) + 1.0};
    std::vector<char> buf(1 << 20);
    if (keep_old)
        copy_old_entries(target, format, replaced, out, buf, progress);
    ItemCursor at(scan.items, scan.walks);
    for (size_t i = 0; i < scan.items.size(); ++i)
        if (!scan.items[i].skipped)
            add_item(scan.items[i], at, i, out, buf, progress);
    out.close();
    // Replacing an archive that already held data: it must be on disk before the old one goes.
    if (exists && fsync(temp.fd()) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));
    job.check_cancel();
    temp.commit();
    job.set_fraction(1.0);
}

} // namespace zorvik
