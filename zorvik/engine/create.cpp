#include "zorvik/engine/create.hpp"

#include <algorithm>
#include <archive.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <glib.h>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unistd.h>
#include <zlib.h>

#include "zorvik/engine/conflicts.hpp"
#include "zorvik/infra/cpus.hpp"
#include "zorvik/engine/entry_kind.hpp"
#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/engine/formats.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/engine/listing.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/engine/name_encoding.hpp"
#include "zorvik/infra/own_archive.hpp"
#include "zorvik/engine/parallel_gzip.hpp"
#include "zorvik/engine/parallel_xz.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/engine/rar.hpp"
#include "zorvik/engine/reader.hpp"
#include "zorvik/engine/volume_output.hpp"
#include "zorvik/engine/threaded_output.hpp"
#include "zorvik/engine/sevenzip.hpp"
#include "zorvik/engine/zip_writer.hpp"

namespace zorvik {

namespace {

constexpr uint32_t no_item = UINT32_MAX;

// What the writing needs of each item found, and nothing more: trees of millions of entries
// are scanned before a byte is written. Its name is in the scanner's names, what it is now is
// looked at again when it is added.
struct Item {
    uint32_t parent; // the folder item it lies in; no_item for an input
    uint32_t depth;  // how many folders of its input it lies below
    uint32_t input;  // which input it was found under
    uint32_t leaf_size;
    uint64_t leaf_at;     // its name in the folder that holds it, in Scanner::names_
    EntryKind kind;       // file, folder or symlink
    bool skipped = false; // an entry of the archive of that name stays instead
};
static_assert(sizeof(Item) <= 32, "an item per entry: kept small");

// Everything under the inputs, parents before children, folders sorted by name, each item by its
// name in the folder item that holds it. Each input's folder is held open and everything below
// it is reached one name at a time, never through a link, so that depth is no limit and a folder
// swapped meanwhile is not followed; and in as many steps as there are items, however deep.
class Scanner {
public:
    // In a format that keeps only UTF-8 names, a file of any other name is left out with a note
    // rather than written under a name that no reader, this one included, gives back. `skip`: the
    // existing archive, never taken in; `target_folder`: the folder that will hold the new one,
    // whose name in the archive is looked for.
    Scanner(Job &job, const struct stat *skip, const WriteFormat &format, Identity target_folder)
        : job_(job),
          skip_(skip),
          format_(format),
          utf8_names_(keeps_only_utf8_names(format)),
          target_folder_(target_folder)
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
        const uint32_t input = uint32_t(roots_.size() - 1);
        if (take(no_item, name, input, st) && S_ISDIR(st.st_mode))
            scan_folder(input, uint32_t(items.size() - 1), st);
    }

    // The whole name of every item, for the questions about names an archive holds already.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string_view own = leaf(i);
            all[i] = items[i].parent == no_item ? std::string(own)
                                                : all[items[i].parent] + "/" + std::string(own);
        }
        return all;
    }

    // The item's name in the folder that holds it.
    std::string_view leaf(size_t i) const { return {names_.data() + items[i].leaf_at, items[i].leaf_size}; }

    std::vector<Item> items;
    // The whole names in the archive of the items that do not go in under their own (kept beside
    // an old entry of that name).
    std::unordered_map<uint32_t, std::string> renamed;
    uint64_t bytes = 0;
    // What lies under the inputs and is not added (special files, the archive itself), by the
    // names it would have had.
    std::vector<std::string> left_out;
    // The name in the archive of the folder that will hold it, when that is under an input.
    std::optional<std::string> target_folder_name;
    // walks[i] reaches what is under input i.
    std::vector<std::unique_ptr<FolderWalk>> walks;

private:
    // Whether it goes into the archive; it is then the last item.
    bool take(uint32_t parent, const std::string &leaf, uint32_t input, const struct stat &st)
    {
        job_.check_cancel();
        // The archive never goes into itself, when a folder being added holds it.
        if (skip_ && st.st_dev == skip_->st_dev && st.st_ino == skip_->st_ino) {
            left_out.push_back(name_of(parent, leaf));
            return false;
        }
        if (utf8_names_ && !is_utf8(leaf)) {
            job_.note(
                // TRANSLATORS: %1$s is a file's path, %2$s an archive type such as ".zip"
                say(_("\"%1$s\" was not added: its name is not valid UTF-8, and a %2$s archive keeps only "
                      "names that are."),
                    name_of(parent, leaf), format_.extension));
            left_out.push_back(name_of(parent, leaf));
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            bytes += uint64_t(st.st_size);
        } else if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            job_.note(say(_("\"%s\" was not added: it is a special file, not a file or a folder."),
                          name_of(parent, leaf)));
            left_out.push_back(name_of(parent, leaf));
            return false;
        }
        if (S_ISDIR(st.st_mode) && identity_of(st) == target_folder_)
            target_folder_name = name_of(parent, leaf);
        const uint32_t depth = parent == no_item ? 0 : items[parent].depth + 1;
        const EntryKind kind = S_ISDIR(st.st_mode) ? EntryKind::folder
            : S_ISLNK(st.st_mode)                  ? EntryKind::symlink
                                                   : EntryKind::file;
        items.push_back({parent, depth, input, uint32_t(leaf.size()), names_.size(), kind});
        names_ += leaf;
        return true;
    }

    std::string name_of(uint32_t parent, const std::string &leaf) const
    {
        std::string name = leaf;
        for (uint32_t p = parent; p != no_item; p = items[p].parent)
            name = std::string(this->leaf(p)) + "/" + name;
        return name;
    }

    // Everything below the folder item `top` (which is `top_st`), depth first.
    void scan_folder(uint32_t input, uint32_t top, const struct stat &top_st)
    {
        FolderWalk &walk = *walks[input];
        walk.clear();
        struct Level {
            uint32_t item;
            std::vector<std::string> children;
            size_t next = 0;
        };
        std::vector<Level> stack;
        auto enter = [&](uint32_t item, const struct stat &st) {
            stack.push_back({item, read_folder(walk, item, st)});
        };
        enter(top, top_st);
        while (!stack.empty()) {
            Level &level = stack.back();
            if (level.next == level.children.size()) {
                const uint32_t done = level.item;
                stack.pop_back();
                if (!stack.empty() && walk.ascend() < 0)
                    throw Failure(say(_("\"%s\" was changed by another program while it was being added."),
                                      name_of(items[done].parent, std::string(leaf(done)))));
                continue;
            }
            const std::string &child = level.children[level.next++];
            const uint32_t parent = level.item;
            struct stat cst;
            if (fstatat(walk.current(), child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
                throw Failure(cannot(Cannot::add, name_of(parent, child), errno));
            if (take(parent, child, input, cst) && S_ISDIR(cst.st_mode))
                enter(uint32_t(items.size() - 1), cst);
        }
        walk.clear();
    }

    // The names in the folder item `item`, which was `st` when it was found, sorted; the walk
    // goes down into it.
    std::vector<std::string> read_folder(FolderWalk &walk, uint32_t item, const struct stat &st)
    {
        const std::string own(leaf(item));
        const uint32_t parent = items[item].parent;
        const int folder = walk.descend(own);
        if (folder < 0)
            throw Failure(folder_cannot(Cannot::read, name_of(parent, own), errno));
        if (walk.current_id() != identity_of(st))
            throw Failure(say(_("\"%s\" was changed by another program while it was being added."),
                              name_of(parent, own)));
        errno = 0;
        std::vector<std::string> children = folder_names(folder);
        if (errno != 0)
            throw Failure(folder_cannot(Cannot::read, name_of(parent, own), errno));
        std::sort(children.begin(), children.end());
        return children;
    }

    Job &job_;
    const struct stat *skip_;
    const WriteFormat &format_;
    bool utf8_names_;
    Identity target_folder_;
    std::map<std::string, Identity> top_;
    std::vector<unique_fd> roots_;
    std::string names_; // every item's own name, one after the other
};

// Where the writing stands among the items: the folder that holds the item, open, and the item's
// whole name. The items come parents first and each folder's contents right after it, so each
// step costs what separates an item from the one before, never the whole depth.
class ItemCursor {
public:
    explicit ItemCursor(const Scanner &scan) : scan_(scan), items_(scan.items), walks_(scan.walks) {}
    // The walks are the scanner's: the next cursor finds the one it leaves at its input's top.
    ~ItemCursor()
    {
        if (input_ != size_t(-1))
            walks_[input_]->clear();
    }
    ItemCursor(const ItemCursor &) = delete;
    ItemCursor &operator=(const ItemCursor &) = delete;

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
            const std::string_view folder = scan_.leaf(*it);
            if (walk.descend(std::string(folder)) < 0)
                return -1;
            starts_.push_back(path_.size());
            if (!path_.empty())
                path_ += '/';
            path_ += folder;
            chain_.push_back(*it);
        }
        leaf_ = scan_.leaf(i);
        name_ = path_.empty() ? leaf_ : path_ + "/" + leaf_;
        return walk.current();
    }

    const std::string &name() const { return name_; }
    // The item's own name, in the folder that holds it.
    const std::string &leaf() const { return leaf_; }

private:
    const Scanner &scan_;
    const std::vector<Item> &items_;
    const std::vector<std::unique_ptr<FolderWalk>> &walks_;
    size_t input_ = size_t(-1);
    std::vector<uint32_t> chain_; // the folder items the walk stands in, from the top
    std::vector<size_t> starts_;  // where each one's name begins in path_
    std::string path_;
    std::string name_;
    std::string leaf_;
};

// libarchive's writers, for every format but zip without a password.
class Writer : public EntrySink {
public:
    // Into `fd`, or into `volumes` when there are.
    Writer(const WriteFormat &format, int fd, const std::string &shown, const std::string &password,
           bool zipcrypto, Job &job, Level level = Level::normal, VolumeOutput *volumes = nullptr)
        : shown_(shown), job_(job), volumes_(volumes)
    {
        a_.reset(archive_write_new());
        if (!a_)
            throw Failure(_("Out of memory."));
        const std::string options = write_options(format, level);
        // gzip and xz are compressed on every core by our own compressors, behind an uncompressed
        // archive.
        const bool own = format.filter == ARCHIVE_FILTER_GZIP || format.filter == ARCHIVE_FILTER_XZ;
        if (archive_write_set_format(a_.get(), format.format) != ARCHIVE_OK ||
            archive_write_add_filter(a_.get(), own ? ARCHIVE_FILTER_NONE : format.filter) != ARCHIVE_OK ||
            (!options.empty() && archive_write_set_options(a_.get(), options.c_str()) != ARCHIVE_OK))
            fail();
        if (!password.empty() &&
            (archive_write_set_options(
                 a_.get(), zipcrypto ? "zip:encryption=zipcrypt" : "zip:encryption=aes256") != ARCHIVE_OK ||
             archive_write_set_passphrase(a_.get(), password.c_str()) != ARCHIVE_OK))
            fail();
        // libarchive hands its output over in records of 10 KiB by default, and the kernel takes
        // 200 MB in writes of that size twice as long as in writes of 1 MiB: the writing, on the
        // thread that also reads the files and feeds libzstd, not libzstd's workers, was the slow
        // side of a .tar.zst. Output into a file is not padded to the record, so the archive is
        // the same; the writes themselves go to a thread of their own (see ThreadedOutput).
        if (!own && !volumes_)
            archive_write_set_bytes_per_block(a_.get(), 1 << 20);
        const auto preset = uint32_t(format.level(level));
        if (format.filter == ARCHIVE_FILTER_GZIP)
            compressed_ = std::make_unique<ParallelGzip>(fd, int(preset), allowed_cpus(), &job);
        else if (format.filter == ARCHIVE_FILTER_XZ)
            compressed_ = std::make_unique<ParallelXz>(fd, preset, xz_threads(preset), &job);
        if (compressed_) {
            if (archive_write_open2(a_.get(), this, nullptr, write_compressed, nullptr, nullptr) !=
                ARCHIVE_OK)
                fail();
        } else if (volumes_) {
            // Whole blocks of the format's own size, not padded: the last volume ends where the
            // archive does.
            archive_write_set_bytes_in_last_block(a_.get(), 1);
            if (archive_write_open2(a_.get(), this, nullptr, write_volumes, nullptr, nullptr) != ARCHIVE_OK)
                fail();
        } else if (allowed_cpus() < 2) {
            // On one core a thread that writes only adds a copy of every byte.
            if (archive_write_open_fd(a_.get(), fd) != ARCHIVE_OK)
                fail();
        } else {
            // What archive_write_open_fd() would do with the file: leave it out if it is found
            // among the inputs, and pad the last record only on a device or a pipe.
            struct stat st;
            if (fstat(fd, &st) != 0)
                fail_with(errno);
            if (S_ISREG(st.st_mode))
                archive_write_set_skip_file(a_.get(), la_int64_t(st.st_dev), la_int64_t(st.st_ino));
            archive_write_set_bytes_in_last_block(a_.get(), S_ISREG(st.st_mode) ? 1 : 0);
            threaded_ = std::make_unique<ThreadedOutput>(fd);
            if (archive_write_open2(a_.get(), this, nullptr, write_threaded, nullptr, nullptr) != ARCHIVE_OK)
                fail();
        }
    }

    void header(archive_entry *e) override
    {
        int rc = archive_write_header(a_.get(), e);
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            fail();
    }

    void data(const void *buf, size_t size) override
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
    ~Writer() override
    {
        if (!closed_)
            archive_write_fail(a_.get());
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void close() override
    {
        closed_ = true;
        if (archive_write_close(a_.get()) != ARCHIVE_OK)
            fail();
        if ((compressed_ && !compressed_->finish()) || (threaded_ && !threaded_->finish()))
            fail_with(errno);
    }

    [[noreturn]] void fail() const
    {
        const int err = archive_errno(a_.get());
        if (err > 0)
            fail_with(err);
        const char *detail = archive_error_string(a_.get());
        throw Failure(with_library_detail(say(_("\"%s\" cannot be written."), shown_), detail));
    }

private:
    // A compressor's worker that gave up because the job was cancelled is no write error.
    [[noreturn]] void fail_with(int err) const
    {
        job_.check_cancel();
        throw Failure(cannot(Cannot::write, shown_, err));
    }

    // What libarchive is told of a write: all of it taken, or the error it met.
    static la_ssize_t taken(archive *a, bool written, size_t size)
    {
        if (written)
            return la_ssize_t(size);
        archive_set_error(a, errno, "%s", g_strerror(errno));
        return -1;
    }

    static la_ssize_t write_compressed(archive *a, void *self, const void *buf, size_t size)
    {
        return taken(a, static_cast<Writer *>(self)->compressed_->write(buf, size), size);
    }

    static la_ssize_t write_threaded(archive *a, void *self, const void *buf, size_t size)
    {
        return taken(a, static_cast<Writer *>(self)->threaded_->write(buf, size), size);
    }

    static la_ssize_t write_volumes(archive *a, void *self, const void *buf, size_t size)
    {
        return taken(a, static_cast<Writer *>(self)->volumes_->write(buf, size), size);
    }

    std::string shown_;
    Job &job_;
    VolumeOutput *volumes_;
    // Declared before the archive, so that the archive, which writes into it, goes first.
    std::unique_ptr<BlockOutput> compressed_;
    std::unique_ptr<ThreadedOutput> threaded_;
    archive_writer a_;
    bool closed_ = false;
};

[[noreturn]] void no_temp(const std::string &target, int err)
{
    // TRANSLATORS: the first %s is a folder, the second the system's reason.
    const char *sentence = _("No file can be created in the folder \"%s\": %s.");
    throw Failure(say(sentence, dir_name(target), g_strerror(err)));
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

// The amount of adding: the existing archive's size (its copy comes first) and the files' sizes.
struct Progress {
    Job &job;
    uint64_t total;
    uint64_t done = 0;
};

// Why an archive is written anew: the sentences of its failures say it.
enum class Rewrite { adding, deleting };

// The existing archive's entries that `keep` keeps. It must be an archive of the kind its name
// says: anything else (a compressed text, an archive of another format) is refused before a byte
// of it is lost.
void copy_old_entries(const std::string &target, const WriteFormat &format,
                      const std::function<bool(const std::string &name)> &keep, Rewrite why, EntrySink &out,
                      std::vector<char> &buf, Progress &progress)
{
    const std::string shown = base_name(target);
    ArchiveInput old(target, progress.job, Accept::archive_only);
    bool first = true;
    while (archive_entry *e = old.next()) {
        if (first && old.format() != 0 &&
            (old.format() & ARCHIVE_FORMAT_BASE_MASK) != (format.format & ARCHIVE_FORMAT_BASE_MASK)) {
            // TRANSLATORS: %1$s is the archive's name, %2$s the type its name promises (".zip").
            const char *adding = _("Nothing can be added to \"%1$s\": it is not a %2$s archive.");
            // TRANSLATORS: %1$s is the archive's name, %2$s the type its name promises (".zip").
            const char *deleting = _("Nothing can be deleted from \"%1$s\": it is not a %2$s archive.");
            throw Failure(say(why == Rewrite::adding ? adding : deleting, shown, format.extension));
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
        if (!keep(name))
            continue;
        if (archive_entry_is_encrypted(e))
            throw Failure(
                say(why == Rewrite::adding
                        ? _("Nothing can be added to \"%s\": its entries are protected by a password.")
                        : _("Nothing can be deleted from \"%s\": its entries are protected by a "
                            "password."),
                    shown));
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
            progress.job.set_amount(progress.done + old.position(), progress.total);
        }
    }
    progress.done += old.size();
}

// One new entry: its header from what it is now, and a file's data, which must still be all there.
void add_item(const Scanner &scan, size_t index, ItemCursor &at, EntrySink &out, std::vector<char> &buf,
              Progress &progress)
{
    const Item &item = scan.items[index];
    Job &job = progress.job;
    job.check_cancel();
    const int parent = at.move_to(index);
    const std::string &name = at.name();
    job.set_item(name);
    if (parent < 0)
        throw Failure(cannot(Cannot::read, name, errno));
    const char *leaf = at.leaf().c_str();
    archive_entry_ptr e(archive_entry_new());
    const auto renamed = scan.renamed.find(uint32_t(index));
    archive_entry_copy_pathname(e.get(),
                                renamed == scan.renamed.end() ? name.c_str() : renamed->second.c_str());
    unique_fd file;
    struct stat st;
    // A folder or a link as it is now: one of its kind, or one that another program put there.
    if (item.kind != EntryKind::file &&
        (fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
         (item.kind == EntryKind::folder ? !S_ISDIR(st.st_mode) : !S_ISLNK(st.st_mode))))
        throw Failure(say(_("\"%s\" was changed by another program while it was being added."), name));
    if (item.kind == EntryKind::file) {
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
        progress.done += uint64_t(n);
        job.set_amount(progress.done, progress.total);
    }
}

// Ends the archive written beside its target and renames it over the target.
void put_in_place(EntrySink &out, TempBeside &temp, bool replaces, const std::string &shown,
                  Progress &progress)
{
    out.close();
    // Replacing an archive that already held data: it must be on disk before the old one goes.
    if (replaces && fsync(temp.fd()) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));
    progress.job.check_cancel();
    temp.commit();
    progress.job.set_amount(progress.total, progress.total);
}

// Names of new entries that old ones of the archive have: as the job answers (see names_for_added).
// Gives the names the entries of the archive that stay must not have.
std::set<std::string> settle_names(Scanner &scan, const std::vector<ListedEntry> &old,
                                   const std::string &archive, Job &job)
{
    const std::vector<std::string> own = scan.names();
    std::set<std::string> old_names;
    for (const ListedEntry &e : old)
        old_names.insert(normalized_entry_name(e.path));
    // The question about a taken name shows the new one's size and date: read, as it is now, for
    // the names that an old entry has.
    ItemCursor at(scan);
    auto new_side = [&](size_t i) {
        struct stat st;
        if (!old_names.count(normalized_entry_name(own[i])))
            return ConflictSide{};
        const int parent = at.move_to(i);
        if (parent < 0 || fstatat(parent, at.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return ConflictSide{};
        return side_of(st);
    };
    std::vector<NewEntry> added;
    for (size_t i = 0; i < own.size(); ++i)
        added.push_back({own[i], scan.items[i].kind == EntryKind::folder, new_side(i)});
    const auto names = names_for_added(added, old, archive, job);
    std::set<std::string> replaced;
    for (size_t i = 0; i < scan.items.size(); ++i) {
        Item &item = scan.items[i];
        if (!names[i]) {
            item.skipped = true;
            continue;
        }
        if (*names[i] != own[i])
            scan.renamed.emplace(uint32_t(i), *names[i]);
        replaced.insert(normalized_entry_name(*names[i]));
    }
    return replaced;
}

// What a new file gets: 0666 less the umask; a replaced archive keeps the mode it had.
void set_mode(const std::string &path, const std::string &shown, const struct stat *existing)
{
    if (chmod(path.c_str(), existing ? existing->st_mode & 07777 : 0666 & ~saved_umask) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));
}

// 7z through 7zz, which compresses on every core (libarchive's 7z writer on one): the archive is
// made in a folder of our own beside the target and renamed over it once complete. 7zz walks the
// inputs itself; what the scan left out (special files, the archive itself, our folder when it
// lies under an input) is left out by exact name, and "--" keeps every name from being read as
// a switch or a list file. When adding, the old archive is copied first and 7zz adds to the copy.
void add_with_7zz(const std::string &program, const std::vector<std::string> &inputs, const Scanner &scan,
                  const std::string &target, const struct stat *existing, bool keep_old, Job &job)
{
    const std::string shown = base_name(target);
    TempBeside temp(target, true);
    // A short name of its own in the work folder: 7zz makes names longer than the archive's
    // beside it (for a name of 255 bytes, longer than the file system takes).
    const std::string work = temp.path() + "/archive.7z";
    const uint64_t old_share = keep_old ? uint64_t(existing->st_size) : 0;
    const uint64_t total = old_share + scan.bytes;
    if (keep_old) {
        copy_file(target, work, job);
        job.set_amount(old_share, total);
    }
    // Names as they are (no wildcards), links as links, progress on standard output and nothing
    // else there; the level of libarchive's writer, on the allowed cores. Every name after "--".
    std::vector<std::string> args = {"a"};
    const std::vector<std::string> &options = sevenzip::progress_options();
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(),
                {"-t7z", "-mx=" + std::to_string(sevenzip_level), "-mmt=" + std::to_string(allowed_cpus()),
                 "-snl", "-y"});
    for (const std::string &name : scan.left_out)
        args.push_back("-x!" + name);
    if (scan.target_folder_name)
        args.push_back("-x!" + *scan.target_folder_name + "/" + base_name(dir_name(temp.path())));
    args.emplace_back("--");
    args.push_back(work);
    for (const std::string &input : inputs) {
        zv::gstr absolute(g_canonicalize_filename(input.c_str(), nullptr));
        args.emplace_back(absolute.get());
    }
    job.set_item(shown);
    sevenzip::Process tool(program, args);
    std::string progress;
    char buf[4096];
    while (const size_t n = tool.read(buf, sizeof buf, job)) {
        progress.append(buf, n);
        const int percent = sevenzip::last_percentage(progress);
        if (percent >= 0)
            job.set_amount(old_share + uint64_t(percent / 100.0 * double(scan.bytes)), total);
        // Only an unfinished line is kept: a long name without its end, while it is not too long.
        const size_t cut = progress.find_last_of("\b\r\n");
        if (cut != std::string::npos)
            progress.erase(0, cut + 1);
        else if (progress.size() > 4096)
            progress.clear();
    }
    const int status = tool.wait(job);
    if (status != 0) {
        std::string said = tool.errors();
        while (!said.empty() && g_ascii_isspace(said.back()))
            said.pop_back();
        const size_t line = said.find_last_of('\n');
        if (line != std::string::npos)
            said.erase(0, line + 1);
        throw Failure(
            say(_("7-Zip (7zz) could not make \"%1$s\" (exit status %2$d): %3$s"), shown, status, said));
    }
    struct stat made;
    if (stat(work.c_str(), &made) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));
    // 7zz writes an archive that it adds to anew, with a mode of its own.
    set_mode(work, shown, existing);
    // Replacing an archive that already held data: it must be on disk before the old one goes.
    if (existing) {
        unique_fd fd = adopt_fd(open(work.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd || fsync(fd_of(fd)) != 0)
            throw Failure(cannot(Cannot::write, shown, errno));
    }
    job.check_cancel();
    temp.commit(work);
    job.set_amount(total, total);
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

void copy_file(const std::string &from, const std::string &to, Job &job)
{
    unique_fd in = adopt_fd(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        throw Failure(cannot(Cannot::read, base_name(from), errno));
    unique_fd out = adopt_fd(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        throw Failure(cannot(Cannot::write, base_name(to), errno));
    // The kernel copies without bringing the data up here (and shares the blocks where the file
    // system can); reading and writing is the way where it cannot.
    bool kernel = true;
    std::vector<char> buf;
    for (;;) {
        job.check_cancel();
        ssize_t n = -1;
        if (kernel) {
            n = copy_file_range(fd_of(in), nullptr, fd_of(out), nullptr, 64 << 20, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel = false;
                buf.resize(1 << 20);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw Failure(cannot(Cannot::write, base_name(to), errno));
            if (n == 0)
                break;
            continue;
        }
        n = read(fd_of(in), buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure(cannot(Cannot::read, base_name(from), errno));
        if (n == 0)
            break;
        if (!write_all(fd_of(out), buf.data(), size_t(n)))
            throw Failure(cannot(Cannot::write, base_name(to), errno));
    }
    if (close_checked(out) != 0)
        throw Failure(cannot(Cannot::write, base_name(to), errno));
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

namespace {

// A new archive as a set of volumes; an older set of its name is replaced only when whole.
void write_volume_set(const std::vector<std::string> &inputs, const std::string &archive_path,
                      const WriteFormat &format, Job &job, const AddOptions &options)
{
    const std::string shown = base_name(archive_path);
    if (!format.splits)
        throw Failure(
            say(_("\"%s\" cannot be split into volumes: only .7z and .zip archives can be here."), shown));
    const std::string folder = dir_name(archive_path);
    unique_fd dir = adopt_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        throw Failure(say(_("The folder \"%s\" does not exist."), folder));
    struct stat folder_st;
    if (fstat(fd_of(dir), &folder_st) != 0)
        throw Failure(cannot(Cannot::use, folder, errno));
    Scanner scan(job, nullptr, format, identity_of(folder_st));
    for (const std::string &input : inputs)
        scan.add_input(input);
    // libarchive's 7z writer keeps the whole compressed archive in a file of its own until the end.
    std::optional<LibraryTempFilesHere> spool;
    if (format.format == ARCHIVE_FORMAT_7ZIP)
        spool.emplace(fd_of(dir), folder, shown);
    VolumeOutput volumes(archive_path, options.volume_size);
    Writer out(format, -1, shown, options.password, options.zipcrypto, job, options.level, &volumes);
    Progress progress{job, scan.bytes};
    std::vector<char> buf(1 << 20);
    ItemCursor at(scan);
    for (size_t i = 0; i < scan.items.size(); ++i)
        if (!scan.items[i].skipped)
            add_item(scan, i, at, out, buf, progress);
    out.close();
    job.check_cancel();
    volumes.commit(options.replace_existing);
    job.set_amount(progress.total, progress.total);
}

} // namespace

void add_to_archive(const std::vector<std::string> &inputs, const std::string &archive_path, Job &job,
                    const AddOptions &options)
{
    const std::string shown = base_name(archive_path);
    const WriteFormat &format = format_of(shown);
    if (!options.password.empty() && !format.takes_password)
        throw Failure(say(
            _("\"%s\" cannot be protected by a password: only .zip archives can carry one here."), shown));
    if (format.format == 0) {
        add_with_rar_tool(inputs, archive_path, job, format.level(options.level));
        return;
    }
    if (options.volume_size > 0)
        return write_volume_set(inputs, archive_path, format, job, options);

    struct stat existing = {};
    bool exists = false;
    const std::string target = resolve_target(archive_path, &existing, &exists);
    const bool keep_old = exists && !options.replace_existing;
    if (keep_old)
        check_can_change(target, shown);

    struct stat folder;
    if (stat(dir_name(target).c_str(), &folder) != 0)
        throw Failure(cannot(Cannot::use, dir_name(target), errno));
    Scanner scan(job, exists ? &existing : nullptr, format, identity_of(folder));
    for (const std::string &input : inputs)
        scan.add_input(input);
    std::set<std::string> replaced;
    // Nothing of the old archive goes, and every new entry keeps its own name.
    bool only_added = true;
    if (keep_old) {
        const std::vector<ListedEntry> old = list_archive(target, job, ReadOptions{}, nullptr, false);
        replaced = settle_names(scan, old, archive_path, job);
        for (const ListedEntry &e : old)
            if (e.kind != EntryKind::folder && replaced.count(normalized_entry_name(e.path)))
                only_added = false;
        for (const Item &item : scan.items)
            if (item.skipped)
                only_added = false;
        if (!scan.renamed.empty())
            only_added = false;
    }
    // An entry that replaces an old one, or is kept beside it under a new name, is more than 7zz
    // can be asked to do.
    // 7zz is asked at the normal level, for one file.
    if (format.format == ARCHIVE_FORMAT_7ZIP && only_added && options.level == Level::normal) {
        if (const auto program = sevenzip::find_program()) {
            add_with_7zz(*program, inputs, scan, target, exists ? &existing : nullptr, keep_old, job);
            return;
        }
    }

    TempBeside temp(target);
    if (exists && fchmod(temp.fd(), existing.st_mode & 07777) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));

    // Zip is written by our own writer on every core; with a password, by libarchive's, which
    // encrypts. Our writer keeps its central directory in a file of its own until the end.
    std::unique_ptr<TempBeside> directory;
    // libarchive's 7z writer keeps the whole compressed archive in a file of its own until the end.
    std::optional<LibraryTempFilesHere> spool;
    std::unique_ptr<EntrySink> sink;
    // Our zip writer deflates at the normal level into one file: a password, or another level,
    // goes to libarchive's.
    if (format.format == ARCHIVE_FORMAT_ZIP && options.password.empty() && options.level == Level::normal) {
        directory = std::make_unique<TempBeside>(target);
        sink = std::make_unique<ZipWriter>(temp.fd(), directory->fd(), shown, allowed_cpus(), job);
    } else {
        if (format.format == ARCHIVE_FORMAT_7ZIP)
            spool.emplace(temp.folder_fd(), dir_name(target), shown);
        sink = std::make_unique<Writer>(format, temp.fd(), shown, options.password, options.zipcrypto, job,
                                        options.level);
    }
    EntrySink &out = *sink;
    Progress progress{job, (keep_old ? uint64_t(existing.st_size) : 0) + scan.bytes};
    std::vector<char> buf(1 << 20);
    if (keep_old)
        copy_old_entries(
            target, format,
            [&](const std::string &name) { return !replaced.count(normalized_entry_name(name)); },
            Rewrite::adding, out, buf, progress);
    ItemCursor at(scan);
    for (size_t i = 0; i < scan.items.size(); ++i)
        if (!scan.items[i].skipped)
            add_item(scan, i, at, out, buf, progress);
    put_in_place(out, temp, exists, shown, progress);
}

void remove_from_archive(const std::string &archive_path, const std::vector<std::string> &selection, Job &job)
{
    const std::string shown = base_name(archive_path);
    const WriteFormat &format = format_of(shown);
    if (format.format == 0)
        throw Failure(say(
            _("Nothing can be deleted from \"%s\": .rar archives are changed only by the rar tool."), shown));
    struct stat existing{};
    bool exists = false;
    const std::string target = resolve_target(archive_path, &existing, &exists);
    if (!exists)
        throw Failure(cannot(Cannot::change, shown, ENOENT));
    check_can_change(target, shown);
    TempBeside temp(target);
    if (fchmod(temp.fd(), existing.st_mode & 07777) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));
    std::optional<LibraryTempFilesHere> spool;
    if (format.format == ARCHIVE_FORMAT_7ZIP)
        spool.emplace(temp.folder_fd(), dir_name(target), shown);
    Writer out(format, temp.fd(), shown, {}, false, job);
    Progress progress{job, uint64_t(existing.st_size)};
    std::vector<char> buf(1 << 20);
    copy_old_entries(
        target, format, [&](const std::string &name) { return !in_selection(selection, name); },
        Rewrite::deleting, out, buf, progress);
    put_in_place(out, temp, true, shown, progress);
}

} // namespace zorvik
