// Where an archive's entries end up. They are extracted into a hidden folder of their own inside
// the destination and put in place when the archive is complete, so that a question about a name
// conflict never comes halfway through, nothing half-extracted is ever visible under a user's name,
// and a replaced file is always swapped for a complete one in one rename.
#pragma once

#include <string>
#include <vector>
#include <sys/stat.h>

#include "zorvik/folder_walk.hpp"
#include "zorvik/job.hpp"
#include "zorvik/numbering.hpp"
#include "zorvik/own_fd.hpp"

namespace zorvik {

// "photos" for "photos.zip", "music" for "music.tar.gz": the folder that holds an archive's
// entries when they would otherwise lie loose beside it.
std::string folder_name_for(const std::string &archive_name);

// Whether `destination` is the folder that holds `archive`: the file manager's "Extract Here".
bool is_archive_folder(const std::string &archive, const std::string &destination);

// A symbolic link made in the hidden folder: where (relative to it), what it says, and which it is.
struct StagedLink {
    std::string rel;
    std::string target;
    Identity id;
};

class Staging {
public:
    // Makes the hidden folder in the destination (open as `dest_fd`, shown as `dest_path`).
    Staging(int dest_fd, const std::string &dest_path, const std::string &archive_name);
    // Removes whatever was not put in place.
    ~Staging();
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    int fd() const { return fd_of(fd_); }

    // Moves the extracted entries into the destination, asking the job about every name that is
    // taken there. `own_folder`: entries that would lie loose (more than one at the top) go into a
    // new folder named after the archive instead. `links`: the links made in the hidden folder; one
    // whose target climbs to the destination and descends into a top-level name that was kept
    // under a numbered one is made to name the numbered one.
    void place(Job &job, bool own_folder, const std::vector<StagedLink> &links);

private:
    // The destination's entry of the hidden folder is still the folder made.
    bool still_named() const;

    int dest_fd_;
    std::string dest_path_;
    std::string archive_name_;
    std::string name_; // of the hidden folder, in the destination
    unique_fd fd_;
    Identity id_;
    bool moved_ = false; // the hidden folder itself became the archive's folder
    Numbering numbering_;
};

} // namespace zorvik
