// Creating an archive from files and folders, or adding them to an existing one.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

#include "zorvik/folder_walk.hpp"
#include "zorvik/formats.hpp"
#include "zorvik/job.hpp"
#include "zorvik/own_fd.hpp"

namespace zorvik {

struct AddOptions {
    // An existing archive is replaced by a new one, not added to.
    bool replace_existing = false;
    // Protects every entry (zip only, AES-256); empty for none.
    std::string password;
    // How hard the compressor works.
    Level level = Level::normal;
    // A new archive is written as a set of volumes of this many bytes each ("x.7z.001"...), where
    // its format allows it (WriteFormat::splits); 0: one file.
    uint64_t volume_size = 0;
};

// Adds `inputs` (local paths, folders recursively) to the archive at `archive_path`, whose format
// its extension chooses. An existing archive keeps its entries; the job is asked about each new
// entry whose name an old one has (replace it, keep both, or skip the new one). The result is
// written beside it and renamed over it only when complete.
void add_to_archive(const std::vector<std::string> &inputs, const std::string &archive_path, Job &job,
                    const AddOptions &options = {});

// Deletes the entries that `selection` names (a folder with everything in it) from the archive at
// `archive_path`: the archive is written anew beside itself without them and renamed over itself
// only when complete, never changed in place.
void remove_from_archive(const std::string &archive_path, const std::vector<std::string> &selection,
                         Job &job);

// A file (or folder) created beside a target and renamed over it by commit(); removed if never
// committed. It is made, renamed and removed by name in its folder held open.
class TempBeside {
public:
    explicit TempBeside(const std::string &target, bool folder = false);
    ~TempBeside();
    TempBeside(const TempBeside &) = delete;
    TempBeside &operator=(const TempBeside &) = delete;

    // The temporary file's descriptor (-1 for a folder).
    int fd() const;
    const std::string &path() const { return path_; }
    // Renames `from` (the temporary file, or a file directly inside the temporary folder) over
    // the target.
    void commit(const std::string &from);

private:
    std::string target_;
    std::string path_;
    std::string leaf_;
    unique_fd dir_; // the target's folder
    unique_fd fd_;  // the temporary file or folder
    Identity id_;
    bool folder_;
    bool committed_ = false;
};

// The target of an archive to write: an existing symbolic link is followed, so that the link
// stays and the file it names is replaced. Fills `existing` when there is such a file.
std::string resolve_target(const std::string &archive_path, struct stat *existing, bool *exists);

} // namespace zorvik
