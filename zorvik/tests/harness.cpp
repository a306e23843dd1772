/*
 * Runs the program under test and other commands, builds the archives they are given, and reads
 * folders, archives and /proc back to see what a run did. A run that may block goes through
 * run_command; one to be watched while it works is started with start_zorvik and ended with
 * finish, which drains its stderr and reaps it. Both ways pass on a copy of the environment
 * without a display and turn the wait status into one number. The decoder variable and the umask
 * are set for the whole test process, and the programs it starts inherit them. Trouble in a helper
 * is mostly reported as a googletest failure while the test goes on with a default result.
 */
#include "harness.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "common/own.hpp"
#include "zorvik/infra/own_archive.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik::test {

namespace {

// The pointers borrow the strings' own buffers, so args must outlive the result and stay unchanged
// while it is in use.
std::vector<char *> argv_of(std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    // The spawn calls take no count; the null pointer is what ends the list.
    argv.push_back(nullptr);
    return argv;
}

using environment = std::unique_ptr<char *, zv::releaser<g_strfreev>>;

environment headless_environ()
{
    // g_get_environ gives a copy, so the test process keeps its own display. g_environ_unsetenv
    // consumes the list it is given and returns the one to go on with, hence the reassignment.
    char **env = g_get_environ();
    env = g_environ_unsetenv(env, "DISPLAY");
    env = g_environ_unsetenv(env, "WAYLAND_DISPLAY");
    return environment(env);
}

// Folds both ways a process can end into one number as a shell does: exit code 3 stays 3, death by
// SIGKILL (9) becomes 137. Anything else is -1.
int status_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

} // namespace

Outcome run_zorvik(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {ZORVIK_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return run_command(all);
}

// Gives a name to look up on the PATH, preferring 7zz. With neither installed it still gives 7zz,
// so the missing program shows up when a command is started with it.
std::string seven_zip()
{
    for (const char *name : {"7zz", "7z"}) {
        zv::gstr found(g_find_program_in_path(name));
        if (found)
            return name;
    }
    return "7zz";
}

SevenZipDecoder::SevenZipDecoder(const char *decoder)
{
    // The old value is copied before g_setenv, which may invalidate the pointer g_getenv gave.
    // was_set_ keeps a variable that was set but empty apart from one that was not set, so the
    // destructor can restore either state.
    if (const char *was = g_getenv("ZV_7Z_DECODER")) {
        before_ = was;
        was_set_ = true;
    }
    g_setenv("ZV_7Z_DECODER", decoder, TRUE);
}

SevenZipDecoder::~SevenZipDecoder()
{
    if (was_set_)
        g_setenv("ZV_7Z_DECODER", before_.c_str(), TRUE);
    else
        g_unsetenv("ZV_7Z_DECODER");
}

// Blocks until the command ends. A command that cannot be started is a test failure and gives a
// default Outcome; one that starts and fails shows in the status instead.
Outcome run_command(const std::vector<std::string> &command)
{
    std::vector<std::string> all = command;
    auto argv = argv_of(all);
    environment env = headless_environ();
    char *out = nullptr;
    char *err = nullptr;
    int wait_status = 0;
    GError *error = nullptr;
    Outcome run;
    const bool started = g_spawn_sync(nullptr, argv.data(), env.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                      &out, &err, &wait_status, &error);
    // Ownership is taken before the branch, so the buffers and the error are freed whether or not
    // the start succeeded.
    zv::gstr owned_out(out), owned_err(err);
    gerror owned_error(error);
    if (!started) {
        ADD_FAILURE() << "cannot start " << command[0] << ": " << owned_error->message;
    } else {
        run.status = status_of(wait_status);
        run.out = out ? out : "";
        run.err = err ? err : "";
    }
    return run;
}

// As root it runs without the capabilities that override modes (no other user is needed, who may
// not be able to reach the build at all).
Outcome run_zorvik_unprivileged(const std::vector<std::string> &args)
{
    if (geteuid() != 0)
        return run_zorvik(args);
    // Root regains its capabilities at exec, but only within the bounding set. With these three
    // taken out of it, the program setpriv executes meets file modes and ownership as an ordinary
    // user would.
    std::vector<std::string> command = {"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner",
                                        ZORVIK_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command);
}

// Returns at once with the pid, or -1 after a failed start. The caller then owns the pipe's read
// end in stderr_fd and hands both to finish. Stdout is not piped, so it goes where the test's own
// goes.
pid_t start_zorvik(const std::vector<std::string> &args, int *stderr_fd)
{
    std::vector<std::string> all = {ZORVIK_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    auto argv = argv_of(all);
    environment env = headless_environ();
    GPid pid = 0;
    GError *error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would detach the child, and finish could not wait for
    // it or learn its status.
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), env.get(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid, nullptr, nullptr, stderr_fd, &error)) {
        gerror owned(error);
        ADD_FAILURE() << "cannot start zorvik: " << owned->message;
        pid = -1;
    }
    return pid;
}

Outcome finish(pid_t pid, int stderr_fd)
{
    Outcome run;
    char buf[4096];
    ssize_t n;
    // Stderr is read to its end before the wait: a child blocked on a full pipe would never exit.
    // The end comes once each process holding the write end has closed it, including programs the
    // child started.
    while ((n = read(stderr_fd, buf, sizeof buf)) > 0)
        run.err.append(buf, size_t(n));
    close(stderr_fd);
    int wait_status = 0;
    // A signal handled by the test process can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
    run.status = status_of(wait_status);
    return run;
}

// The path must be absolute: g_filename_to_uri gives null for a relative one.
std::string uri(const std::string &path)
{
    zv::gstr u(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return u.get();
}

TempDir::TempDir() : TempDir(g_get_tmp_dir()) {}

TempDir::TempDir(const std::string &base)
{
    // A base that is missing or that this user cannot write to and enter is replaced by the
    // system's temporary folder.
    zv::gstr dir(g_build_filename(access(base.c_str(), W_OK | X_OK) == 0 ? base.c_str() : g_get_tmp_dir(),
                                  "zorvik-test-XXXXXX", nullptr));
    // g_mkdtemp fills in the X's in place, so from here on dir holds the name of the folder made.
    // On failure path_ stays empty, which tells the destructor to remove nothing.
    if (g_mkdtemp(dir.get()) == nullptr) {
        ADD_FAILURE() << dir.get() << ": " << g_strerror(errno);
        return;
    }
    // Compare against the real path: the program reports and creates real paths.
    zv::cstr real(realpath(dir.get(), nullptr));
    path_ = real.get();
}

TempDir::~TempDir()
{
    if (!path_.empty())
        remove_tree(path_);
}

void remove_tree(const std::string &path)
{
    // lstat looks at the path itself, so a symbolic link is removed as a link and is never handed
    // to chmod, which would change the folder it points to.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    // chmod and rm walk trees of any depth one folder at a time; folders extracted read-only must
    // be opened up before their entries can go.
    if (S_ISDIR(st.st_mode))
        run_command({"chmod", "-R", "u+rwx", path});
    run_command({"rm", "-rf", path});
}

// A xorshift generator: the same seed gives the same bytes, which hardly compress. The seed must
// not be 0, since every step would leave it 0 and the result would be all zero bytes.
std::string noise(size_t size, uint64_t seed)
{
    std::string data(size, '\0');
    for (char &c : data) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        c = char(seed);
    }
    return data;
}

void write_file(const std::string &path, const std::string &content, mode_t mode)
{
    GError *error = nullptr;
    if (!g_file_set_contents(path.c_str(), content.data(), gssize(content.size()), &error)) {
        gerror owned(error);
        ADD_FAILURE() << owned->message;
        return;
    }
    // chmod is not subject to the umask, so the file gets exactly this mode.
    chmod(path.c_str(), mode);
}

// An unreadable file gives a marker text, not a test failure. io_bytes relies on this when a
// process is gone: the marker holds no field and starts with no digit.
std::string read_file(const std::string &path)
{
    char *data = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &data, &len, nullptr))
        return "<unreadable>";
    zv::gstr owned(data);
    return std::string(data, len);
}

// lstat makes a dangling symbolic link count as existing.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Sorted, because readdir promises no order. A folder that cannot be opened looks the same as an
// empty one.
std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    if (dir_stream d{opendir(path.c_str())}) {
        while (dirent *e = readdir(d.get()))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// googletest finds this by its name and the type's namespace and uses it to show a Node in a
// failed comparison, as in: f 0644 "text".
void PrintTo(const Node &node, std::ostream *os)
{
    char perm[8];
    std::snprintf(perm, sizeof perm, "%04o", unsigned(node.perm));
    *os << node.kind << ' ' << perm << " \"" << node.data << '"';
}

namespace {

// Keys are paths relative to root: with rel "a", the name "b" is stored as "a/b". An unreadable
// folder still gets its own entry, but nothing below it.
void walk(const std::string &root, const std::string &rel, Tree &tree)
{
    for (const std::string &name : list_dir(root + "/" + rel)) {
        const std::string r = rel.empty() ? name : rel + "/" + name;
        const std::string p = root + "/" + r;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        // The mask keeps the setuid, setgid and sticky bits beside the permissions. Kind '?'
        // remains for what is not a folder, link or regular file, such as a FIFO.
        Node n{'?', mode_t(st.st_mode & 07777), ""};
        if (S_ISDIR(st.st_mode)) {
            n.kind = 'd';
            tree[r] = n;
            walk(root, r, tree);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            // readlink writes no terminating zero, so the returned length bounds the text. The
            // mode of a link is left at 0 because it means nothing on Linux.
            ssize_t len = readlink(p.c_str(), target, sizeof target);
            n.kind = 'l';
            n.perm = 0;
            n.data.assign(target, size_t(len > 0 ? len : 0));
        } else if (S_ISREG(st.st_mode)) {
            n.kind = 'f';
            n.data = read_file(p);
        }
        tree[r] = n;
    }
}

} // namespace

Tree snapshot(const std::string &root)
{
    Tree tree;
    walk(root, "", tree);
    return tree;
}

} // namespace zorvik::test

namespace zorvik::test {

void make_archive(const std::string &path, int format, int filter, const std::vector<Entry> &entries,
                  const char *options, const char *passphrase)
{
    // The ASSERT below returns from the middle of the function; the owner frees the writer then
    // too.
    archive_writer owned(archive_write_new());
    archive *a = owned.get();
    // libarchive sets its ar writers by name only.
    if (format == ARCHIVE_FORMAT_AR_GNU)
        archive_write_set_format_ar_svr4(a);
    else if (format == ARCHIVE_FORMAT_AR_BSD)
        archive_write_set_format_ar_bsd(a);
    else
        archive_write_set_format(a, format);
    // Format and filter come first because the options are handed to them, and everything must be
    // set before the archive is opened.
    archive_write_add_filter(a, filter);
    if (passphrase)
        archive_write_set_passphrase(a, passphrase);
    if (options) {
        EXPECT_EQ(archive_write_set_options(a, options), ARCHIVE_OK) << archive_error_string(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const Entry &e : entries) {
        archive_entry_ptr entry(archive_entry_new());
        archive_entry *ae = entry.get();
        archive_entry_copy_pathname(ae, e.name.c_str());
        archive_entry_set_perm(ae, e.perm);
        // A fixed time keeps the archive independent of the clock.
        archive_entry_set_mtime(ae, 1700000000, 0);
        archive_entry_set_size(ae, 0); // what cpio wants said of everything that is not a file
        switch (e.kind) {
        case 'd': archive_entry_set_filetype(ae, AE_IFDIR); break;
        case 'l':
            archive_entry_set_filetype(ae, AE_IFLNK);
            archive_entry_copy_symlink(ae, e.target.c_str());
            break;
        case 'h':
            // A hard link is a regular file that names its target and keeps the size 0 set above,
            // so no data follows its header.
            archive_entry_set_filetype(ae, AE_IFREG);
            archive_entry_copy_hardlink(ae, e.target.c_str());
            break;
        case 'c':
            archive_entry_set_filetype(ae, AE_IFCHR);
            archive_entry_set_rdev(ae, makedev(1, 3));
            break;
        default:
            archive_entry_set_filetype(ae, AE_IFREG);
            archive_entry_set_size(ae, la_int64_t(e.data.size()));
        }
        // A warning is accepted, as the entry is still written. libarchive's codes fall with
        // severity, so anything below ARCHIVE_WARN is a real failure.
        EXPECT_GE(archive_write_header(a, ae), ARCHIVE_WARN) << e.name << ": " << archive_error_string(a);
        if (e.kind == 'f' && !e.data.empty()) {
            EXPECT_EQ(archive_write_data(a, e.data.data(), e.data.size()), la_ssize_t(e.data.size()));
        }
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
}

std::vector<std::string> archive_names(const std::string &path)
{
    archive_reader reader(archive_read_new());
    archive *a = reader.get();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    std::vector<std::string> names;
    if (archive_read_open_filename(a, path.c_str(), 1 << 20) != ARCHIVE_OK) {
        ADD_FAILURE() << path << ": " << archive_error_string(a);
        return names;
    }
    archive_entry *e;
    int rc;
    // Entries read with a warning still count, and a nameless one is listed as "?". Any other code
    // ends the loop, and the check after it tells a proper end from a damaged archive, whose names
    // so far are still returned.
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN)
        names.emplace_back(archive_entry_pathname(e) ? archive_entry_pathname(e) : "?");
    EXPECT_EQ(rc, ARCHIVE_EOF) << path << ": " << archive_error_string(a);
    return names;
}

// Makes a small archive that unpacks to a large file. The zeros are written one mebibyte at a
// time, so memory use does not grow with the size. A name ending in .7z gives a 7z, any other a
// tar with zstd.
void make_zeros_archive(const std::string &path, int mebibytes)
{
    const std::string zeros(1 << 20, '\0');
    archive_writer writer(archive_write_new());
    archive *a = writer.get();
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".7z") == 0) {
        archive_write_set_format_7zip(a);
        ASSERT_EQ(archive_write_set_format_option(a, "7zip", "compression", "deflate"), ARCHIVE_OK);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_zstd(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    archive_entry_ptr entry(archive_entry_new());
    archive_entry *e = entry.get();
    archive_entry_copy_pathname(e, "zeros.bin");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The product is taken in 64 bits: 4096 mebibytes are 4294967296 bytes, too many for an int.
    archive_entry_set_size(e, la_int64_t(zeros.size()) * mebibytes);
    archive_write_header(a, e);
    for (int i = 0; i < mebibytes; ++i)
        archive_write_data(a, zeros.data(), zeros.size());
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
}

// Looks for the text in the command lines of running processes. Arguments there are separated by
// zero bytes, so a text with a space matches only inside a single argument.
bool program_running_with(const std::string &text)
{
    DIR *proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent *d = readdir(proc)) {
        if (d->d_name[0] < '0' || d->d_name[0] > '9')
            continue;
        std::string cmdline;
        const std::string path = std::string("/proc/") + d->d_name + "/cmdline";
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A process may end between the listing and the open; it is passed over.
        if (fd < 0)
            continue;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            cmdline.append(buf, size_t(n));
        close(fd);
        if (cmdline.find(text) != std::string::npos)
            found = true;
    }
    closedir(proc);
    return found;
}

// Reads a counter from /proc/<pid>/io and adds those of the process's descendants. It gives -1
// when the process is gone, its counters cannot be read or the field is not there.
long long io_bytes(pid_t pid, const char *field)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string io = read_file(proc + "/io");
    const std::string key = std::string(field) + ": ";
    const size_t at = io.find(key);
    if (at == std::string::npos)
        return -1;
    long long sum = std::atoll(io.c_str() + at + key.size());
    // The programs it started work for it (7zz reads what goes into a 7z).
    for (const std::string &task : list_dir(proc + "/task")) {
        // Children are listed under the thread that started them, so each task is asked. The pids
        // are split at spaces: in "12 34 " they start at 0 and 3, and the next start, 6, ends the
        // loop. A child that has gone meanwhile gives -1 and is not added.
        const std::string children = read_file(proc + "/task/" + task + "/children");
        for (size_t p = 0; p < children.size() && g_ascii_isdigit(children[p]);) {
            const size_t end = children.find(' ', p);
            const long long theirs = io_bytes(pid_t(std::atoll(children.c_str() + p)), field);
            if (theirs > 0)
                sum += theirs;
            p = end == std::string::npos ? children.size() : end + 1;
        }
    }
    return sum;
}

// Modes in the tests are compared as written: the program applies the umask, as it should.
static const int umask_for_tests = [] {
    // Runs during static initialisation, before main starts any test. With it, a file created with
    // mode 0666 ends up as 0644.
    umask(022);
    return 0;
}();

} // namespace zorvik::test

namespace zorvik::test {

// Low byte first, as zip wants it, and bits above the sixteenth are dropped. put32 and put64 build
// on this order: 0x04034b50 comes out as 50 4b 03 04.
void put16(std::string &out, unsigned v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(std::string &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void put64(std::string &out, uint64_t v)
{
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

namespace {

// Deflate (and Deflate64) blocks that store the data as it is.
std::string stored_blocks(const std::string &data)
{
    // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465.
    // The loop body runs at least once because empty data still needs a final block: 01 00 00 ff
    // ff.
    std::string out;
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(data.size() - at, 65535);
        // Bit 0 marks the last block, and the zero type bits mean stored. The length follows, then
        // its complement, which decoders check against it.
        out += char(at + n == data.size() ? 1 : 0);
        put16(out, unsigned(n));
        put16(out, unsigned(~n & 0xffff));
        out += data.substr(at, n);
        at += n;
    } while (at < data.size());
    return out;
}

} // namespace

// Writes the zip byte by byte, so names go in exactly as given and Deflate64 can be used. There is
// no zip64: counts and name lengths must fit 16 bits, sizes and offsets 32.
void make_raw_zip(const std::string &path, const std::vector<Entry> &entries, bool deflate64, bool utf8_flag)
{
    std::string out, central;
    for (const Entry &e : entries) {
        const std::string data = e.kind == 'l' ? e.target : e.data;
        // Links stay uncompressed, with their target as the data.
        const bool packed = deflate64 && e.kind == 'f';
        const std::string stored = packed ? stored_blocks(data) : data;
        // The checksum covers the data before packing, whatever the method.
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
        const unsigned method = packed ? 9 : 0;
        const unsigned flags = utf8_flag ? 0x800 : 0;
        const mode_t type = e.kind == 'l' ? S_IFLNK : e.kind == 'd' ? S_IFDIR : S_IFREG;
        // The local header and the central one share this run of fields in the same order; a
        // reader may compare them, so both are written from one place.
        auto common = [&](std::string &to) {
            put16(to, packed ? 21 : 20); // version needed
            put16(to, flags);
            put16(to, method);
            put16(to, 0);      // time
            put16(to, 0x5821); // 2024-01-01
            put32(to, crc);
            put32(to, uint32_t(stored.size()));
            put32(to, uint32_t(data.size()));
            put16(to, unsigned(e.name.size()));
            put16(to, 0); // extra
        };
        // Taken before the local header is appended, because the central entry must point at that
        // header's first byte.
        const uint32_t offset = uint32_t(out.size());
        put32(out, 0x04034b50);
        common(out);
        out += e.name + stored;
        put32(central, 0x02014b50);
        put16(central, 0x0314); // made on Unix
        common(central);
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // The Unix mode sits in the upper half: a regular file with 0644 is 0x81a4 and gives
        // 0x81a40000. Readers take it as a mode because the entry says it was made on Unix.
        put32(central, uint32_t(type | e.perm) << 16);
        put32(central, offset);
        central += e.name;
    }
    const uint32_t central_at = uint32_t(out.size());
    out += central;
    // The end record, which readers look for first: two disk numbers, the entry count for this
    // disk and in total, then the size and start of the central directory, and an empty comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(entries.size()));
    put16(out, unsigned(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, central_at);
    put16(out, 0);
    write_file(path, out);
}

} // namespace zorvik::test
