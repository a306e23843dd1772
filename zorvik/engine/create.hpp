// Creating an archive from files and folders, or adding them to an existing one.
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/engine/formats.hpp"
#include "zorvik/infra/hidden.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

struct AddOptions {
    // An existing archive is replaced by a new one, not added to.
    bool replace_existing = false;
    // Protects every entry (zip only); empty for none.
    std::string password;
    // AES-256, or the old ZipCrypto that Windows' built-in zip support and Info-ZIP's unzip read
    // (and that anyone can break).
    bool zipcrypto = false;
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

// A file (or folder) that becomes the target by commit(), and leaves nothing behind otherwise. A
// file is an unnamed one in the target's folder, linked in by its name at the end, so that not
// even a run that is killed leaves part of an archive; where the file system cannot make unnamed
// files, and for a folder, it lies in a hidden folder beside the target (see hidden.hpp). Every
// step goes by name in folders held open.
class TempBeside {
public:
    explicit TempBeside(const std::string &target, bool folder = false);
    TempBeside(const TempBeside &) = delete;
    TempBeside &operator=(const TempBeside &) = delete;

    // The temporary file's descriptor (-1 for a folder).
    int fd() const;
    // The temporary folder's path, for a program that is to write into it (empty for a file).
    const std::string &path() const { return path_; }
    // The target's folder.
    int folder_fd() const { return fd_of(dir_); }
    // Puts the temporary file, or `from` (a file directly inside the temporary folder), in the
    // target's place. A target that did not exist when this was made is never replaced: one
    // that another program made meanwhile stays, and this fails.
    void commit(const std::string &from = {});

private:
    void link_unnamed();

    std::string target_;
    std::string leaf_;
    bool existed_ = false;
    unique_fd dir_; // the target's folder
    std::optional<HiddenFolder> hidden_;
    unique_fd fd_; // the temporary file
    bool unnamed_ = false;
    std::string path_;
};

// Copies the file `from` to a new file `to` (made with mode 0600), looking at the job between
// pieces.
void copy_file(const std::string &from, const std::string &to, Job &job);

// The target of an archive to write: an existing symbolic link is followed, so that the link
// stays and the file it names is replaced. Fills `existing` when there is such a file.
std::string resolve_target(const std::string &archive_path, struct stat *existing, bool *exists);

} // namespace zorvik
