// File descriptors, folder streams and GLib errors in the project's ownership idiom (see
// common/own.hpp): a std::unique_ptr whose deleter is the library's own release function. For a
// descriptor the "pointer" is the number itself, wrapped so that -1 plays the part of null.
#pragma once

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "common/own.hpp"

namespace zorvik {

struct fd_releaser {
    struct pointer {
        int fd = -1;
        pointer() = default;
        pointer(std::nullptr_t) {}
        explicit pointer(int f) : fd(f) {}
        explicit operator bool() const { return fd >= 0; }
        friend bool operator==(pointer a, pointer b) { return a.fd == b.fd; }
        friend bool operator==(pointer a, std::nullptr_t) { return a.fd < 0; }
    };
    void operator()(pointer p) const noexcept { ::close(p.fd); }
};
using unique_fd = std::unique_ptr<int, fd_releaser>;

// Takes over `fd` (a negative one gives an empty handle).
inline unique_fd adopt_fd(int fd)
{
    return unique_fd(fd_releaser::pointer(fd));
}
inline int fd_of(const unique_fd &f)
{
    return f.get().fd;
}
// Closes it now, for the callers that must know whether the data reached the disk; errno is set
// when it did not.
inline int close_checked(unique_fd &f)
{
    return ::close(f.release().fd);
}

// Writes all of `data` at `fd`'s position, or at `offset` when it is not negative; false with
// errno set when it cannot (ENOSPC for a file system that takes nothing more).
inline bool write_all(int fd, const void *data, size_t size, off_t offset = -1)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, p, size) : ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

using dir_stream = std::unique_ptr<DIR, zv::releaser<closedir>>;
using gerror = std::unique_ptr<GError, zv::releaser<g_error_free>>;

// A stream over the folder open at `fd`, on a descriptor of its own, so that `fd` stays its
// holder's; empty with errno set when it cannot be made.
inline dir_stream read_folder_at(int fd)
{
    unique_fd copy = adopt_fd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return nullptr;
    dir_stream dir(fdopendir(fd_of(copy)));
    if (dir)
        (void)copy.release(); // the stream closes it now
    return dir;
}

} // namespace zorvik
