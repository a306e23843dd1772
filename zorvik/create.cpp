#include "zorvik/create.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <set>
#include <unistd.h>
#include <zlib.h>

#include "common/own.hpp"
#include "zorvik/conflicts.hpp"
#include "zorvik/formats.hpp"
#include "zorvik/i18n.hpp"
#include "zorvik/own_archive.hpp"
#include "zorvik/parallel_gzip.hpp"
#include "zorvik/paths.hpp"
#include "zorvik/rar.hpp"
#include "zorvik/reader.hpp"

namespace zorvik {

namespace {

struct Item {
    std::string disk;
    std::string name;
    struct stat st;
};

std::string errno_text(int err)
{
    return g_strerror(err);
}

std::string quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

// Everything under the inputs, parents before children, folders sorted by name.
class Scanner {
public:
    Scanner(Job &job, const struct stat *skip) : job_(job), skip_(skip) {}

    void add_input(const std::string &path)
    {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            throw Failure(quoted(base_name(path)) + " cannot be added: " + errno_text(errno) + ".");
        std::string name = base_name(path);
        if (name.empty() || name == "/" || name == "." || name == "..")
            throw Failure(quoted(path) + " cannot be added: it has no name of its own.");
        walk(path, name, st);
    }

    std::vector<Item> items;
    uint64_t bytes = 0;

private:
    void walk(const std::string &disk, const std::string &name, const struct stat &st)
    {
        job_.check_cancel();
        // The archive never goes into itself, when a folder being added holds it.
        if (skip_ && st.st_dev == skip_->st_dev && st.st_ino == skip_->st_ino)
            return;
        if (S_ISREG(st.st_mode)) {
            bytes += uint64_t(st.st_size);
        } else if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            job_.note(quoted(name) + " was not added: it is a special file, not a file or a folder.");
            return;
        }
        items.push_back({disk, name, st});
        if (!S_ISDIR(st.st_mode))
            return;
        DIR *dir = opendir(disk.c_str());
        if (dir == nullptr)
            throw Failure("The folder " + quoted(name) + " cannot be read: " + errno_text(errno) + ".");
        std::vector<std::string> children;
        errno = 0;
        while (dirent *d = readdir(dir)) {
            if (std::string_view(d->d_name) != "." && std::string_view(d->d_name) != "..")
                children.emplace_back(d->d_name);
        }
        int err = errno;
        closedir(dir);
        if (err != 0)
            throw Failure("The folder " + quoted(name) + " cannot be read: " + errno_text(err) + ".");
        std::sort(children.begin(), children.end());
        for (const std::string &child : children) {
            std::string child_disk = disk + "/" + child;
            struct stat cst;
            if (lstat(child_disk.c_str(), &cst) != 0)
                throw Failure(quoted(name + "/" + child) + " cannot be added: " + errno_text(errno) + ".");
            walk(child_disk, name + "/" + child, cst);
        }
    }

    Job &job_;
    const struct stat *skip_;
};

class Writer {
public:
    Writer(const WriteFormat &format, int fd, const std::string &shown, const std::string &password)
        : shown_(shown)
    {
        a_.reset(archive_write_new());
        if (!a_)
            throw Failure("Out of memory.");
        const std::string options = write_options(format);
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
            throw Failure(quoted(shown_) + " cannot be written: " + errno_text(errno) + ".");
    }

    [[noreturn]] void fail() const
    {
        int err = archive_errno(a_.get());
        const char *detail = archive_error_string(a_.get());
        std::string why = err > 0 ? errno_text(err) : (detail ? detail : "unknown error");
        throw Failure(quoted(shown_) + " cannot be written: " + why + ".");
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

// Names of new entries that old ones of the archive have: as the job answers (see names_for_added).
void settle_names(std::vector<Item> &items, const std::vector<ListedEntry> &old, const std::string &archive,
                  Job &job)
{
    std::vector<NewEntry> added;
    for (const Item &item : items)
        added.push_back({item.name, S_ISDIR(item.st.st_mode)});
    const auto names = names_for_added(added, old, archive, job);
    std::vector<Item> kept;
    for (size_t i = 0; i < items.size(); ++i)
        if (names[i]) {
            kept.push_back(std::move(items[i]));
            kept.back().name = *names[i];
        }
    items = std::move(kept);
}

} // namespace

TempBeside::TempBeside(const std::string &target, bool folder) : target_(target), folder_(folder)
{
    std::string tmpl = dir_name(target) + "/." + base_name(target) + ".zorvik-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (folder) {
        if (g_mkdtemp_full(buf.data(), 0700) == nullptr)
            throw Failure("No file can be created in the folder " + quoted(dir_name(target)) + ": " +
                          errno_text(errno) + ".");
    } else {
        // 0666 less the umask: what a new file gets.
        fd_ = g_mkstemp_full(buf.data(), O_RDWR | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw Failure("No file can be created in the folder " + quoted(dir_name(target)) + ": " +
                          errno_text(errno) + ".");
    }
    path_ = buf.data();
}

TempBeside::~TempBeside()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (committed_ && !folder_)
        return;
    if (folder_) {
        // The rar tool may have left anything in it.
        std::vector<std::string> left;
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                    left.push_back(path_ + "/" + e->d_name);
            closedir(d);
        }
        for (const auto &f : left)
            g_unlink(f.c_str());
        g_rmdir(path_.c_str());
    } else {
        g_unlink(path_.c_str());
    }
}

void TempBeside::commit(const std::string &from)
{
    if (fd_ >= 0) {
        int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0)
            throw Failure(quoted(base_name(target_)) + " cannot be written: " + errno_text(errno) + ".");
    }
    if (g_rename(from.c_str(), target_.c_str()) != 0)
        throw Failure(quoted(base_name(target_)) + " cannot be put in place: " + errno_text(errno) + ".");
    committed_ = true;
}

std::string resolve_target(const std::string &archive_path, struct stat *existing, bool *exists)
{
    std::string target = archive_path;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char *real = realpath(target.c_str(), nullptr);
        if (real == nullptr)
            throw Failure(quoted(base_name(archive_path)) + " is a link to nothing.");
        target = real;
        std::free(real);
    }
    *exists = false;
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw Failure(quoted(base_name(archive_path)) + " exists and is not a file.");
        *exists = true;
        *existing = st;
    } else if (errno != ENOENT) {
        throw Failure(quoted(base_name(archive_path)) + " cannot be used: " + errno_text(errno) + ".");
    }
    struct stat dst;
    std::string dir = dir_name(target);
    if (stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode))
        throw Failure("The folder " + quoted(dir) + " does not exist.");
    return target;
}

void add_to_archive(const std::vector<std::string> &inputs, const std::string &archive_path, Job &job,
                    const AddOptions &options)
{
    const std::string shown = base_name(archive_path);
    const WriteFormat *format = write_format_for(shown);
    if (format == nullptr)
        throw Failure(quoted(shown) +
                      " cannot be created: its name does not end in an archive type that can be "
                      "written (" +
                      writable_extensions() + ").");
    if (!options.password.empty() && !format->takes_password) {
        zv::gstr text(g_strdup_printf(_("\"%s\" cannot be protected by a password: only .zip archives can "
                                        "carry one here."),
                                      shown.c_str()));
        throw Failure(text.get());
    }
    if (format->format == 0) {
        add_with_rar_tool(inputs, archive_path, job);
        return;
    }

    struct stat existing {};
    bool exists = false;
    const std::string target = resolve_target(archive_path, &existing, &exists);
    const bool keep_old = exists && !options.replace_existing;

    Scanner scan(job, exists ? &existing : nullptr);
    for (const std::string &input : inputs)
        scan.add_input(input);
    if (keep_old)
        settle_names(scan.items, list_archive(target, job), archive_path, job);

    std::set<std::string> replaced;
    for (const Item &item : scan.items)
        replaced.insert(normalized_entry_name(item.name));

    TempBeside temp(target);
    if (exists && fchmod(temp.fd(), existing.st_mode & 07777) != 0)
        throw Failure(quoted(shown) + " cannot be written: " + errno_text(errno) + ".");

    Writer out(*format, temp.fd(), shown, options.password);
    const double old_share = keep_old ? double(existing.st_size) : 0.0;
    const double total = old_share + double(scan.bytes) + 1.0;
    std::vector<char> buf(1 << 20);

    if (keep_old) {
        ArchiveInput old(target, job);
        while (archive_entry *e = old.next()) {
            const char *name = archive_entry_pathname(e);
            if (name == nullptr)
                old.fail("an entry's name cannot be read");
            if (replaced.count(normalized_entry_name(name)))
                continue;
            if (archive_entry_is_encrypted(e))
                throw Failure("Nothing can be added to " + quoted(shown) +
                              ": its entries are protected by a password.");
            job.set_item(name);
            out.header(e);
            for (;;) {
                job.check_cancel();
                la_ssize_t n = archive_read_data(old.handle(), buf.data(), buf.size());
                if (n < 0)
                    old.fail(std::string("\"") + name + "\" cannot be read");
                if (n == 0)
                    break;
                out.data(buf.data(), size_t(n));
                job.set_fraction(old.fraction() * old_share / total);
            }
        }
    }

    double done = old_share;
    for (const Item &item : scan.items) {
        job.check_cancel();
        job.set_item(item.name);
        archive_entry_ptr e(archive_entry_new());
        archive_entry_copy_pathname(e.get(), item.name.c_str());
        int fd = -1;
        struct stat st = item.st;
        if (S_ISREG(st.st_mode)) {
            fd = open(item.disk.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || fstat(fd, &st) != 0) {
                int err = errno;
                if (fd >= 0)
                    ::close(fd);
                throw Failure(quoted(item.name) + " cannot be read: " + errno_text(err) + ".");
            }
            posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target_buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
            ssize_t n = readlink(item.disk.c_str(), target_buf.data(), target_buf.size() - 1);
            if (n < 0)
                throw Failure(quoted(item.name) + " cannot be read: " + errno_text(errno) + ".");
            target_buf[size_t(n)] = '\0';
            archive_entry_copy_symlink(e.get(), target_buf.data());
        }
        archive_entry_copy_stat(e.get(), &st);
        if (!S_ISREG(st.st_mode))
            archive_entry_set_size(e.get(), 0);
        struct Closer {
            int fd;
            ~Closer()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } closer{fd};
        out.header(e.get());
        if (fd < 0)
            continue;
        off_t left = st.st_size;
        while (left > 0) {
            job.check_cancel();
            ssize_t n = read(fd, buf.data(), size_t(std::min<off_t>(left, off_t(buf.size()))));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw Failure(quoted(item.name) + " cannot be read: " + errno_text(errno) + ".");
            }
            if (n == 0)
                break; // shrank meanwhile: the format pads the rest
            out.data(buf.data(), size_t(n));
            left -= n;
            done += double(n);
            job.set_fraction(done / total);
        }
    }
    out.close();
    // Replacing an archive that already held data: it must be on disk before the old one goes.
    if (exists && fsync(temp.fd()) != 0)
        throw Failure(quoted(shown) + " cannot be written: " + errno_text(errno) + ".");
    job.check_cancel();
    temp.commit(temp.path());
    job.set_fraction(1.0);
}

} // namespace zorvik
