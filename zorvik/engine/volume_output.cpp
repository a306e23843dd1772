/*
 * Cuts a stream of bytes into files of a fixed size, which get their final names in commit(),
 * called after the last write. A new volume is begun only when more bytes arrive, so data that
 * exactly fill the last one leave no empty volume behind.
 */
#include "zorvik/engine/volume_output.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvik/engine/create.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/paths.hpp"

namespace zorvik {

std::string volume_name(const std::string &archive_path, int number)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return archive_path + suffix;
}

// A size of 0 becomes 1, since write() would otherwise begin volumes forever without placing a
// byte.
VolumeOutput::VolumeOutput(std::string archive_path, uint64_t size)
    : archive_path_(std::move(archive_path)), size_(size > 0 ? size : 1)
{}

VolumeOutput::~VolumeOutput() = default;

bool VolumeOutput::begin_volume()
{
    try {
        parts_.push_back(std::make_unique<TempBeside>(volume_name(archive_path_, int(parts_.size()) + 1)));
    } catch (const Failure &) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    used_ = 0;
    return true;
}

bool VolumeOutput::write(const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        if ((parts_.empty() || used_ == size_) && !begin_volume())
            return false;
        // With volumes of 10 bytes and 7 used, a write of 5 puts 3 here and 2 in the next.
        const size_t n = size_t(std::min<uint64_t>(size, size_ - used_));
        if (!write_all(parts_.back()->fd(), p, n))
            return false;
        p += n;
        size -= n;
        used_ += n;
    }
    return true;
}

void VolumeOutput::commit(bool replaces)
{
    if (parts_.empty() && !begin_volume()) // an empty archive is still one volume
        throw Failure(cannot(Cannot::write, base_name(volume_name(archive_path_, 1)), errno));
    // Every volume is synced before the first is put in place, so a failed sync leaves the older
    // set as it was.
    for (const auto &part : parts_)
        if (replaces && fsync(part->fd()) != 0)
            throw Failure(cannot(Cannot::write, base_name(archive_path_), errno));
    for (const auto &part : parts_)
        part->commit();
    if (!replaces)
        return;
    // The older set that this one replaces had more volumes: its last ones would be read as this
    // set's. Removed in the folder held open; best effort, as the set itself is in place.
    unique_fd dir = adopt_fd(open(dir_name(archive_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // After a set of 3 this tries ".004", ".005" and so on, ending at the first name that is
    // absent, not a regular file or cannot be removed.
    for (int n = int(parts_.size()) + 1; dir; ++n) {
        const std::string stale = base_name(volume_name(archive_path_, n));
        struct stat st;
        if (fstatat(fd_of(dir), stale.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            unlinkat(fd_of(dir), stale.c_str(), 0) != 0)
            break;
    }
}

} // namespace zorvik
