#include "zorvik/infra/hidden.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <glib.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

#include "zorvik/infra/job.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik {

namespace {

constexpr std::string_view tag = ".zorvik-";
constexpr size_t random_digits = 8;
// The mark's name; it never lies in the work folder, so no entry of an archive can meet it.
constexpr const char mark_name[] = ".zorvik-run";
constexpr const char *work_name = HiddenFolder::work_leaf;

// What the mark of the folder `id` says: written only once its lock is held, so that a run that
// reads it while the folder is being made finds no proof yet.
std::string mark_text(Identity id)
{
    char text[96];
    std::snprintf(text, sizeof text, "zorvik run in folder %" PRIuMAX ":%" PRIuMAX "\n", uintmax_t(id.dev),
                  uintmax_t(id.ino));
    return text;
}

bool has_hidden_form(std::string_view name)
{
    if (name.size() < 1 + tag.size() + random_digits || name.front() != '.')
        return false;
    const std::string_view end = name.substr(name.size() - random_digits - tag.size());
    if (end.substr(0, tag.size()) != tag)
        return false;
    for (char c : end.substr(tag.size()))
        if (!g_ascii_isxdigit(c) || g_ascii_isupper(c))
            return false;
    return true;
}

// The folder `name` in `dir_fd`, open, when it is one that a killed run of this program left:
// this user's, its mark naming it, and the mark's lock free. The lock is then held by the
// descriptor given back in `mark`, so that no other run removes it at the same time.
unique_fd abandoned(int dir_fd, const char *name, unique_fd &mark)
{
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
        return nullptr;
    unique_fd folder = adopt_fd(open_folder_at(dir_fd, name));
    struct stat fst;
    if (!folder || fstat(fd_of(folder), &fst) != 0 || identity_of(fst) != identity_of(st))
        return nullptr;
    unique_fd m = adopt_fd(openat(fd_of(folder), mark_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat mst;
    if (!m || fstat(fd_of(m), &mst) != 0 || !S_ISREG(mst.st_mode) || mst.st_uid != geteuid())
        return nullptr;
    const std::string expected = mark_text(identity_of(fst));
    char text[128];
    const ssize_t n = pread(fd_of(m), text, sizeof text, 0);
    if (n < 0 || std::string_view(text, size_t(n)) != expected)
        return nullptr;
    if (flock(fd_of(m), LOCK_EX | LOCK_NB) != 0)
        return nullptr; // its run is still at work
    mark = std::move(m);
    return folder;
}

} // namespace

std::string hidden_name(int dir_fd, std::string_view hint)
{
    const long max = fpathconf(dir_fd, _PC_NAME_MAX);
    const size_t name_max = max > 0 ? size_t(max) : 255;
    const size_t fixed = 1 + tag.size() + random_digits;
    size_t keep = name_max > fixed ? std::min(hint.size(), name_max - fixed) : 0;
    // On a whole character: a name cut inside one would not be valid UTF-8.
    while (keep < hint.size() && keep > 0 && (static_cast<unsigned char>(hint[keep]) & 0xC0) == 0x80)
        --keep;
    char digits[random_digits + 1];
    std::snprintf(digits, sizeof digits, "%08" PRIx32, g_random_int());
    std::string name = ".";
    name += hint.substr(0, keep);
    name += tag;
    name += digits;
    return name;
}

HiddenFolder::HiddenFolder(int parent_fd, const std::string &parent_path, std::string_view hint)
    : parent_fd_(parent_fd), parent_path_(parent_path)
{
    for (int tries = 0;; ++tries) {
        name_ = hidden_name(parent_fd, hint);
        if (mkdirat(parent_fd, name_.c_str(), 0700) == 0)
            break;
        if (errno != EEXIST || tries >= 100)
            throw Failure(folder_cannot(Cannot::write, parent_path, errno));
    }
    auto fail = [&](int err) { throw Failure(folder_cannot(Cannot::write, parent_path_, err)); };
    struct stat st;
    fd_ = adopt_fd(open_folder_at(parent_fd, name_.c_str()));
    if (!fd_ || fstat(fd_of(fd_), &st) != 0) {
        const int err = errno;
        (void)unlinkat(parent_fd, name_.c_str(), AT_REMOVEDIR);
        throw Failure(folder_cannot(Cannot::write, parent_path_, err));
    }
    id_ = identity_of(st);
    try {
        mark_ =
            adopt_fd(openat(fd_of(fd_), mark_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!mark_)
            fail(errno);
        // Where there are no locks, there is no mark either: such a folder is never taken for an
        // abandoned one.
        if (flock(fd_of(mark_), LOCK_EX | LOCK_NB) == 0) {
            const std::string text = mark_text(id_);
            if (pwrite(fd_of(mark_), text.data(), text.size(), 0) != ssize_t(text.size()))
                fail(errno ? errno : ENOSPC);
        }
        if (mkdirat(fd_of(fd_), work_name, 0700) != 0)
            fail(errno);
        work_ = adopt_fd(open_folder_at(fd_of(fd_), work_name));
        if (!work_ || fstat(fd_of(work_), &st) != 0)
            fail(errno);
        work_id_ = identity_of(st);
    } catch (...) {
        remove();
        throw;
    }
}

HiddenFolder::~HiddenFolder()
{
    remove();
}

void HiddenFolder::remove()
{
    if (!fd_)
        return;
    // Everything inside is ours, reached through the folders held open wherever they are now;
    // the names go only while they still name the folders made: whatever took a name since is
    // left alone.
    struct stat st;
    if (work_ && !work_moved_) {
        remove_contents(fd_of(work_));
        if (fstatat(fd_of(fd_), work_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(st) == work_id_)
            (void)unlinkat(fd_of(fd_), work_name, AT_REMOVEDIR);
    }
    work_.reset();
    remove_contents(fd_of(fd_)); // the mark, and what another program may have put beside it
    mark_.reset();
    if (fstatat(parent_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(st) == id_)
        (void)unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
    fd_.reset();
}

std::string HiddenFolder::work_path() const
{
    return (parent_path_ == "/" ? "" : parent_path_) + "/" + name_ + "/" + work_name;
}

int HiddenFolder::move_work(int to_fd, const std::string &target)
{
    struct stat st;
    if (fstatat(fd_of(fd_), work_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || identity_of(st) != work_id_) {
        errno = ESTALE;
        return -1;
    }
    const int rc = rename_noreplace(fd_of(fd_), work_name, to_fd, target);
    if (rc == 0)
        work_moved_ = true;
    return rc;
}

void HiddenFolder::forget_work_if_gone()
{
    struct stat st;
    if (fstatat(fd_of(fd_), work_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || identity_of(st) != work_id_)
        work_moved_ = true;
}

void remove_abandoned(int dir_fd)
{
    for (const std::string &name : folder_names(dir_fd)) {
        if (!has_hidden_form(name))
            continue;
        unique_fd mark;
        unique_fd folder = abandoned(dir_fd, name.c_str(), mark);
        if (!folder)
            continue;
        struct stat st;
        if (unique_fd work = adopt_fd(open_folder_at(fd_of(folder), work_name))) {
            remove_contents(fd_of(work));
            (void)unlinkat(fd_of(folder), work_name, AT_REMOVEDIR);
        } else if (fstatat(fd_of(folder), work_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
            (void)unlinkat(fd_of(folder), work_name, 0);
        }
        remove_contents(fd_of(folder));
        struct stat now;
        if (fstat(fd_of(folder), &st) == 0 && fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            identity_of(now) == identity_of(st))
            (void)unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
    }
}

namespace {

std::mutex tmpdir_users;

} // namespace

LibraryTempFilesHere::LibraryTempFilesHere(int dir_fd, const std::string &dir_path, std::string_view hint)
    : folder_(dir_fd, dir_path, hint)
{
    tmpdir_users.lock();
    if (const char *was = std::getenv("TMPDIR"))
        before_ = was;
    setenv("TMPDIR", folder_.work_path().c_str(), 1);
}

LibraryTempFilesHere::~LibraryTempFilesHere()
{
    if (before_)
        setenv("TMPDIR", before_->c_str(), 1);
    else
        unsetenv("TMPDIR");
    tmpdir_users.unlock();
}

void keep_tmpdir_in_place()
{
    setenv("TMPDIR", "/tmp", 0);
}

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

} // namespace zorvik
