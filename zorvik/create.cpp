#include "zorvik/create.hpp"

#include <algorithm>
#include <archive.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <glib.h>
#include <map>
#include <set>
#include <unistd.h>
#include <zlib.h>

#include "zorvik/conflicts.hpp"
#include "zorvik/folder_walk.hpp"
#include "zorvik/formats.hpp"
#include "zorvik/i18n.hpp"
#include "zorvik/listing.hpp"
#include "zorvik/messages.hpp"
#include "zorvik/own_archive.hpp"
#include "zorvik/parallel_gzip.hpp"
#include "zorvik/paths.hpp"
#include "zorvik/rar.hpp"
#include "zorvik/reader.hpp"
#include "zorvik/volume_output.hpp"

namespace zorvik {

namespace {

struct Item {
    std::string name; // below the input's folder; its first name is the input's own
    size_t input;     // which input it was found under
    struct stat st;
    std::string renamed = {}; // the name in the archive, when it is not `name` (kept beside an old one)

    const std::string &in_archive() const { return renamed.empty() ? name : renamed; }
};

// Everything under the inputs, parents before children, folders sorted by name. Each input's
// folder is held open and everything below it is reached one name at a time, never through a
// link, so that depth is no limit and a folder swapped meanwhile is not followed.
class Scanner {
public:
    Scanner(Job &job, const struct stat *skip) : job_(job), skip_(skip) {}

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
        walk(roots_.size() - 1, name, st);
    }

    std::vector<Item> items;
    uint64_t bytes = 0;
    // walks[i] reaches what is under input i.
    std::vector<std::unique_ptr<FolderWalk>> walks;

private:
    void walk(size_t input, const std::string &name, const struct stat &st)
    {
        job_.check_cancel();
        // The archive never goes into itself, when a folder being added holds it.
        if (skip_ && st.st_dev == skip_->st_dev && st.st_ino == skip_->st_ino)
            return;
        if (S_ISREG(st.st_mode)) {
            bytes += uint64_t(st.st_size);
        } else if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            job_.note(say(_("\"%s\" was not added: it is a special file, not a file or a folder."), name));
            return;
        }
        items.push_back({name, input, st});
        if (!S_ISDIR(st.st_mode))
            return;
        const auto names = path_names(name);
        std::vector<std::string> children = read_folder(*walks[input], names, name, st);
        for (const std::string &child : children) {
            const int folder = walks[input]->open(names, names.size());
            struct stat cst;
            if (folder < 0 || fstatat(folder, child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
                throw Failure(cannot(Cannot::add, name + "/" + child, errno));
            walk(input, name + "/" + child, cst);
        }
    }

    std::vector<std::string> read_folder(FolderWalk &walk, const std::vector<std::string> &names,
                                         const std::string &name, const struct stat &st)
    {
        const int folder = walk.open(names, names.size());
        struct stat now;
        if (folder < 0 || fstat(folder, &now) != 0)
            throw Failure(folder_cannot(Cannot::read, name, errno));
        if (identity_of(now) != identity_of(st))
            throw Failure(say(_("\"%s\" was changed by another program while it was being added."), name));
        dir_stream dir = read_folder_at(folder);
        if (!dir)
            throw Failure(folder_cannot(Cannot::read, name, errno));
        std::vector<std::string> children;
        errno = 0;
        while (dirent *d = readdir(dir.get())) {
            if (std::string_view(d->d_name) != "." && std::string_view(d->d_name) != "..")
                children.emplace_back(d->d_name);
        }
        if (errno != 0)
            throw Failure(folder_cannot(Cannot::read, name, errno));
        std::sort(children.begin(), children.end());
        return children;
    }

    Job &job_;
    const struct stat *skip_;
    std::map<std::string, Identity> top_;
    std::vector<unique_fd> roots_;
};

class Writer {
public:
    // Into `fd`, or into `volumes` when there are.
    Writer(const WriteFormat &format, int fd, const std::string &shown, const std::string &password,
           Level level = Level::normal, VolumeOutput *volumes = nullptr)
        : shown_(shown), volumes_(volumes)
    {
        a_.reset(archive_write_new());
        if (!a_)
            throw Failure(_("Out of memory."));
        const std::string options = write_options(format, level);
        // gzip is deflated on every core by our own compressor, behind an uncompressed archive.
        const bool gzip = format.filter == ARCHIVE_FILTER_GZIP;
        if (archive_write_set_format(a_.get(), format.format) != ARCHIVE_OK ||
            archive_write_add_filter(a_.get(), gzip ? ARCHIVE_FILTER_NONE : format.filter) != ARCHIVE_OK ||
            (!options.empty() && archive_write_set_options(a_.get(), options.c_str()) != ARCHIVE_OK))
            fail();
        if (!password.empty() &&
            (archive_write_set_options(a_.get(), "zip:encryption=aes256") != ARCHIVE_OK ||
             archive_write_set_passphrase(a_.get(), password.c_str()) != ARCHIVE_OK))
            fail();
        if (gzip) {
            gzip_ = std::make_unique<ParallelGzip>(fd, format.level(level), g_get_num_processors());
            if (archive_write_open2(a_.get(), this, nullptr, write_gzip, nullptr, nullptr) != ARCHIVE_OK)
                fail();
        } else if (volumes_) {
            // Whole blocks of the format's own size, not padded: the last volume ends where the
            // archive does.
            archive_write_set_bytes_in_last_block(a_.get(), 1);
            if (archive_write_open2(a_.get(), this, nullptr, write_volumes, nullptr, nullptr) != ARCHIVE_OK)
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

    static la_ssize_t write_volumes(archive *a, void *self, const void *buf, size_t size)
    {
        if (static_cast<Writer *>(self)->volumes_->write(buf, size))
            return la_ssize_t(size);
        archive_set_error(a, errno, "%s", g_strerror(errno));
        return -1;
    }

    std::string shown_;
    VolumeOutput *volumes_;
    // Declared before the archive, so that the archive, which writes into it, goes first.
    std::unique_ptr<ParallelGzip> gzip_;
    archive_writer a_;
    bool closed_ = false;
};

// The name of the temporary file or folder beside `leaf`; the random part keeps two runs apart.
std::string temp_name(const std::string &leaf)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = "." + leaf + ".zorvik-";
    for (int i = 0; i < 6; ++i)
        name += chars[g_random_int_range(0, int(sizeof chars) - 1)];
    return name;
}

[[noreturn]] void no_temp(const std::string &target, int err)
{
    // TRANSLATORS: the first %s is a folder, the second the system's reason.
    throw Failure(
        say(_("No file can be created in the folder \"%s\": %s."), dir_name(target), g_strerror(err)));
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
                      const std::function<bool(const std::string &name)> &keep, Rewrite why, Writer &out,
                      std::vector<char> &buf, Progress &progress)
{
    const std::string shown = base_name(target);
    ArchiveInput old(target, progress.job, Accept::archive_only);
    bool first = true;
    while (archive_entry *e = old.next()) {
        if (first && old.format() != 0 &&
            (old.format() & ARCHIVE_FORMAT_BASE_MASK) != (format.format & ARCHIVE_FORMAT_BASE_MASK)) {
            // TRANSLATORS: %1$s is the archive's name, %2$s the type its name promises (".zip").
            throw Failure(say(why == Rewrite::adding
                                  ? _("Nothing can be added to \"%1$s\": it is not a %2$s archive.")
                                  // TRANSLATORS: %1$s is the archive's name, %2$s the
                                  // type its name promises (".zip").
                                  : _("Nothing can be deleted from \"%1$s\": it is not a %2$s "
                                      "archive."),
                              shown, format.extension));
        }
        first = false;
        const char *name = archive_entry_pathname(e);
        if (name == nullptr)
            old.fail(say(_("An entry's name in \"%s\" cannot be read."), shown));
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
void add_item(const Item &item, FolderWalk &walk, Writer &out, std::vector<char> &buf, Progress &progress)
{
    Job &job = progress.job;
    job.check_cancel();
    job.set_item(item.name);
    const auto names = path_names(item.name);
    const int parent = walk.open(names, names.size() - 1);
    if (parent < 0)
        throw Failure(cannot(Cannot::read, item.name, errno));
    const char *leaf = names.back().c_str();
    archive_entry_ptr e(archive_entry_new());
    archive_entry_copy_pathname(e.get(), item.in_archive().c_str());
    unique_fd file;
    struct stat st = item.st;
    if (S_ISREG(st.st_mode)) {
        // Non-blocking, so that a named pipe put in the file's place cannot hold the program.
        file = adopt_fd(openat(parent, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file || fstat(fd_of(file), &st) != 0)
            throw Failure(cannot(Cannot::read, item.name, errno));
        if (!S_ISREG(st.st_mode))
            throw Failure(
                say(_("\"%s\" was changed by another program while it was being added."), item.name));
        (void)posix_fadvise(fd_of(file), 0, 0, POSIX_FADV_SEQUENTIAL); // a hint, nothing depends on it
        job.exposed("file opened", item.name);
    } else if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlinkat(parent, leaf, target.data(), target.size() - 1);
        if (n < 0)
            throw Failure(cannot(Cannot::read, item.name, errno));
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
            throw Failure(cannot(Cannot::read, item.name, errno));
        }
        // The format would pad the rest with zeros: an archive that says less than the truth.
        if (n == 0)
            throw Failure(say(_("\"%s\" became shorter while it was being added."), item.name));
        out.data(buf.data(), size_t(n));
        left -= n;
        progress.done += uint64_t(n);
        job.set_amount(progress.done, progress.total);
    }
}

// Ends the archive written beside its target and renames it over the target.
void put_in_place(Writer &out, TempBeside &temp, bool replaces, const std::string &shown, Progress &progress)
{
    out.close();
    // Replacing an archive that already held data: it must be on disk before the old one goes.
    if (replaces && fsync(temp.fd()) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));
    progress.job.check_cancel();
    temp.commit(temp.path());
    progress.job.set_amount(progress.total, progress.total);
}

// Names of new entries that old ones of the archive have: as the job answers (see names_for_added).
void settle_names(std::vector<Item> &items, const std::vector<ListedEntry> &old, const std::string &archive,
                  Job &job)
{
    std::vector<NewEntry> added;
    for (const Item &item : items)
        added.push_back({item.name, S_ISDIR(item.st.st_mode), side_of(item.st)});
    const auto names = names_for_added(added, old, archive, job);
    std::vector<Item> kept;
    for (size_t i = 0; i < items.size(); ++i)
        if (names[i]) {
            kept.push_back(std::move(items[i]));
            if (*names[i] != kept.back().name)
                kept.back().renamed = *names[i];
        }
    items = std::move(kept);
}

} // namespace

TempBeside::TempBeside(const std::string &target, bool folder) : target_(target), folder_(folder)
{
    dir_ = adopt_fd(open(dir_name(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_)
        no_temp(target, errno);
    for (int tries = 0;; ++tries) {
        leaf_ = temp_name(base_name(target));
        int rc = 0;
        if (folder) {
            rc = mkdirat(fd_of(dir_), leaf_.c_str(), 0700);
            if (rc == 0) {
                fd_ = adopt_fd(
                    openat(fd_of(dir_), leaf_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!fd_)
                    no_temp(target, errno);
            }
        } else {
            // 0666 less the umask: what a new file gets.
            fd_ = adopt_fd(
                openat(fd_of(dir_), leaf_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            rc = fd_ ? 0 : -1;
        }
        if (rc == 0)
            break;
        if (errno != EEXIST || tries >= 100)
            no_temp(target, errno);
    }
    struct stat st;
    if (fstat(fd_of(fd_), &st) != 0)
        no_temp(target, errno);
    id_ = identity_of(st);
    path_ = dir_name(target) + "/" + leaf_;
}

TempBeside::~TempBeside()
{
    if (committed_ && !folder_)
        return;
    // Removed by name in the folders held open, and only while it is still ours; nothing to report
    // from a destructor, and what stays is what another program put there.
    if (folder_ && fd_) {
        // The rar tool may have left anything in it.
        std::vector<std::string> left;
        if (dir_stream d = read_folder_at(fd_of(fd_))) {
            while (dirent *e = readdir(d.get()))
                if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                    left.emplace_back(e->d_name);
        }
        for (const auto &name : left)
            (void)unlinkat(fd_of(fd_), name.c_str(), 0);
    }
    struct stat st;
    if (dir_ && fstatat(fd_of(dir_), leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(st) == id_)
        (void)unlinkat(fd_of(dir_), leaf_.c_str(), folder_ ? AT_REMOVEDIR : 0);
}

int TempBeside::fd() const
{
    return folder_ ? -1 : fd_of(fd_);
}

void TempBeside::commit(const std::string &from)
{
    if (!folder_ && fd_ && close_checked(fd_) != 0)
        throw Failure(cannot(Cannot::write, base_name(target_), errno));
    const int from_dir = folder_ ? fd_of(fd_) : fd_of(dir_);
    const std::string from_leaf = folder_ ? base_name(from) : leaf_;
    if (renameat(from_dir, from_leaf.c_str(), fd_of(dir_), base_name(target_).c_str()) != 0)
        throw Failure(cannot(Cannot::put_in_place, base_name(target_), errno));
    committed_ = true;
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
    struct stat st;
    if (stat(dir_name(archive_path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Failure(say(_("The folder \"%s\" does not exist."), dir_name(archive_path)));
    Scanner scan(job, nullptr);
    for (const std::string &input : inputs)
        scan.add_input(input);
    VolumeOutput volumes(archive_path, options.volume_size);
    Writer out(format, -1, shown, options.password, options.level, &volumes);
    Progress progress{job, scan.bytes};
    std::vector<char> buf(1 << 20);
    for (const Item &item : scan.items)
        add_item(item, *scan.walks[item.input], out, buf, progress);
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

    Scanner scan(job, exists ? &existing : nullptr);
    for (const std::string &input : inputs)
        scan.add_input(input);
    if (keep_old)
        settle_names(scan.items, list_archive(target, job, false), archive_path, job);
    std::set<std::string> replaced;
    for (const Item &item : scan.items)
        replaced.insert(normalized_entry_name(item.in_archive()));

    TempBeside temp(target);
    if (exists && fchmod(temp.fd(), existing.st_mode & 07777) != 0)
        throw Failure(cannot(Cannot::write, shown, errno));

    Writer out(format, temp.fd(), shown, options.password, options.level);
    Progress progress{job, (keep_old ? uint64_t(existing.st_size) : 0) + scan.bytes};
    std::vector<char> buf(1 << 20);
    if (keep_old)
        copy_old_entries(
            target, format,
            [&](const std::string &name) { return !replaced.count(normalized_entry_name(name)); },
            Rewrite::adding, out, buf, progress);
    for (const Item &item : scan.items)
        add_item(item, *scan.walks[item.input], out, buf, progress);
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
    Writer out(format, temp.fd(), shown, {});
    Progress progress{job, uint64_t(existing.st_size)};
    std::vector<char> buf(1 << 20);
    copy_old_entries(
        target, format, [&](const std::string &name) { return !in_selection(selection, name); },
        Rewrite::deleting, out, buf, progress);
    put_in_place(out, temp, true, shown, progress);
}

} // namespace zorvik
