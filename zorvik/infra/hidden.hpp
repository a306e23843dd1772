// The hidden names this program makes while it works: the folder an archive is extracted into
// before it is put in place, the archive being written beside the one it replaces, a link being
// changed. They all have one form, "." + the name of what they are for + ".zorvik-" + eight
// hexadecimal digits, with the first part cut on a whole character so that the whole fits the
// file system's limit.
//
// A hidden folder carries a mark, a file that names the folder it lies in, and a lock on that
// mark, held for as long as the run that made it lives. A run that was killed leaves the folder
// but not the lock, so a later run can tell that folder from every other one and remove it:
// remove_abandoned() takes only folders of that form, of this user, whose mark names them, and
// whose lock no process holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

// A hidden name for `hint` in the folder open as `dir_fd`, with a fresh random part.
std::string hidden_name(int dir_fd, std::string_view hint);

class HiddenFolder {
public:
    // Makes it in the folder open as `parent_fd`, whose path (for messages and for the programs
    // that are given a path) is `parent_path`. Throws Failure, naming that folder, when it cannot.
    HiddenFolder(int parent_fd, const std::string &parent_path, std::string_view hint);
    // Removes it with everything left in it, while its name still names the folder made.
    ~HiddenFolder();
    HiddenFolder(const HiddenFolder &) = delete;
    HiddenFolder &operator=(const HiddenFolder &) = delete;

    // The folder to work in, inside the hidden one: only what the work puts there is in it.
    int work_fd() const { return fd_of(work_); }
    // Its path, for the programs that are given one.
    std::string work_path() const;
    // The hidden folder's name in its parent, and that parent's path.
    const std::string &name() const { return name_; }
    const std::string &parent_path() const { return parent_path_; }
    // What the work folder is, wherever it was moved.
    Identity work_id() const { return work_id_; }

    // The hidden folder itself, and the work folder's name in it, for moving the work folder.
    int folder_fd() const { return fd_of(fd_); }
    static constexpr const char work_leaf[] = "work";

    // Moves the work folder to `target` in the folder open as `to_fd`, never over anything: 0, or
    // -1 with errno set. Once moved it is no longer this one's to remove.
    int move_work(int to_fd, const std::string &target);
    // The work folder was moved by other means (kept beside an existing one under a numbered
    // name) when it is no longer in the hidden folder: then it is not this one's to remove.
    void forget_work_if_gone();

private:
    void remove();

    int parent_fd_;
    std::string parent_path_;
    std::string name_;
    unique_fd fd_;   // the hidden folder
    unique_fd mark_; // locked for the run's life
    unique_fd work_;
    Identity id_;
    Identity work_id_;
    bool work_moved_ = false;
};

// While it lives, the temporary files that libarchive makes for itself (its 7z writer keeps the
// whole compressed archive in one until the end) go into a hidden folder in the folder open as
// `dir_fd` (shown as `dir_path`), not into $TMPDIR: that folder is the one that must have room for
// the archive, and a small /tmp is no reason to fail. The library reads TMPDIR when it makes the
// file, so this sets TMPDIR, one user at a time (see keep_tmpdir_in_place).
class LibraryTempFilesHere {
public:
    LibraryTempFilesHere(int dir_fd, const std::string &dir_path, std::string_view hint);
    ~LibraryTempFilesHere();
    LibraryTempFilesHere(const LibraryTempFilesHere &) = delete;
    LibraryTempFilesHere &operator=(const LibraryTempFilesHere &) = delete;

private:
    HiddenFolder folder_;
    std::optional<std::string> before_;
};

// Called once at start, before any thread runs: TMPDIR is made present (as /tmp, which is what
// its absence means), so that setting it later replaces one value by another in place and never
// moves the environment under a thread that reads it.
void keep_tmpdir_in_place();

// Removes the hidden folders in the folder open as `dir_fd` that runs of this program left
// behind when they were killed; see above for how they are told from everything else. Anything
// that cannot be removed stays as it is: this is housekeeping, never a reason to fail.
void remove_abandoned(int dir_fd);

// rename(2) without ever replacing; where the file system cannot promise that, a check just
// before stands in for it.
int rename_noreplace(int from, const std::string &name, int to, const std::string &target);

} // namespace zorvik
