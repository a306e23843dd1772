// Where an archive's entries end up. They are extracted into a hidden folder of their own inside
// the destination and put in place when the archive is complete, so that a question about a name
// conflict never comes halfway through, nothing half-extracted is ever visible under a user's name,
// and a replaced file is always swapped for a complete one in one rename.
#pragma once

#include <string>
#include <sys/stat.h>

#include "zorvik/job.hpp"
#include "zorvik/numbering.hpp"

namespace zorvik {

// "photos" for "photos.zip", "music" for "music.tar.gz": the folder that holds an archive's
// entries when they would otherwise lie loose beside it.
std::string folder_name_for(const std::string &archive_name);

// Whether `destination` is the folder that holds `archive`: the file manager's "Extract Here".
bool is_archive_folder(const std::string &archive, const std::string &destination);

class Staging {
public:
    // Makes the hidden folder in the destination (open as `dest_fd`, shown as `dest_path`).
    Staging(int dest_fd, const std::string &dest_path, const std::string &archive_name);
    // Removes whatever was not put in place.
    ~Staging();
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    int fd() const { return fd_; }

    // Moves the extracted entries into the destination, asking the job about every name that is
    // taken there. `own_folder`: entries that would lie loose (more than one at the top) go into a
    // new folder named after the archive instead.
    void place(Job &job, bool own_folder);

private:
    int dest_fd_;
    std::string dest_path_;
    std::string archive_name_;
    std::string name_; // of the hidden folder, in the destination
    int fd_ = -1;
    struct stat st_ {};
    bool moved_ = false; // the hidden folder itself became the archive's folder
    Numbering numbering_;
};

} // namespace zorvik
