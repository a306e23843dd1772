// Reading any archive that libarchive knows, a single compressed file (x.txt.gz) included.
#pragma once

#include <string>
#include <sys/stat.h>

#include "zorvik/job.hpp"
#include "zorvik/own_archive.hpp"

namespace zorvik {

// What may stand at a path that is read: any archive or, for extraction, a single compressed file
// too; an archive that is extended must be an archive.
enum class Accept { archive_or_compressed_file, archive_only };

class ArchiveInput {
public:
    // Opens the archive at `path` (a local path).
    ArchiveInput(const std::string &path, Job &job, Accept accept = Accept::archive_or_compressed_file);
    ArchiveInput(const ArchiveInput &) = delete;
    ArchiveInput &operator=(const ArchiveInput &) = delete;

    // The next entry, or nullptr at the end. Throws Failure when the archive is damaged.
    archive_entry *next();

    // Reads the current entry's data block by block; throws Failure on damage or a missing password.
    // Gives false at the end of the entry.
    bool read_block(const void **data, size_t *size, int64_t *offset);

    archive *handle() const { return a_.get(); }
    // ARCHIVE_FORMAT_*, known once the first entry was read.
    int format() const { return archive_format(a_.get()); }
    const std::string &path() const { return path_; }
    // How far into the archive file the reading is, in bytes and from 0 to 1, for progress; and
    // the file's size.
    uint64_t position() const;
    double fraction() const;
    uint64_t size() const { return uint64_t(st_.st_size); }

    // Throws Failure with `sentence` (translated, about this archive or one of its entries), and
    // the library's own words about the failure after it.
    [[noreturn]] void fail(const std::string &sentence) const;

private:
    void open(bool raw);
    static const char *passphrase(archive *, void *self);

    Job &job_;
    Accept accept_;
    std::string path_;
    std::string shown_;
    struct stat st_ = {};
    archive_reader a_;
    archive_entry *current_ = nullptr;
    bool raw_ = false;
    bool first_ = true;
    int passphrase_asked_ = 0;
    std::string passphrase_;
};

// The name a single compressed file gets when it is unpacked: "notes.txt" for "notes.txt.gz".
std::string unpacked_name(const std::string &compressed_name);

// Whether a name says that an archive is inside the compression ("x.tar.gz", "x.tgz"): such a
// file is never unpacked as one compressed file, however damaged its archive is.
bool names_an_archive_inside(const std::string &name);

} // namespace zorvik
