// Reading any archive that libarchive knows, a single compressed file (x.txt.gz) included.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "zorvik/engine/declared_size.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/infra/own_archive.hpp"

namespace zorvik {

// What may stand at a path that is read: any archive or, for extraction, a single compressed file
// too; an archive that is extended must be an archive.
enum class Accept { archive_or_compressed_file, archive_only };

struct ReadOptions {
    // The code page of zip names that are not UTF-8; empty: the user's language's.
    std::string name_encoding = {};
    // Decoded by 7-Zip, for what libarchive cannot decode.
    bool with_7zip = false;
    // The password that 7-Zip was given last time was wrong.
    bool password_was_wrong = false;
    // Every entry's data will be read (extraction): a large 7z is then decoded by 7-Zip on every
    // allowed processor where it is installed, as libarchive decodes it on one.
    bool reads_all_data = false;
};

// libarchive cannot decode the archive (7z encryption, a method or filter that it lacks); 7-Zip
// may. `detail`: libarchive's own words.
struct NeedsDecoder : Failure {
    NeedsDecoder(const std::string &message, std::string what_lacks)
        : Failure(message), detail(std::move(what_lacks))
    {}
    std::string detail;
};

class ExternalDecoder;
class ZipReader;

// The file that an entry's data were moved into took no more (EntrySource::move_data): errno.
struct WriteFailed {
    int error;
};

// What extraction reads: the entries of an archive and their data, in order.
class EntrySource {
public:
    virtual ~EntrySource() = default;
    // The next entry, or nullptr at the end. Throws Failure when the archive is damaged.
    virtual archive_entry *next() = 0;
    // Reads the current entry's data block by block; throws Failure on damage or a missing
    // password. Gives false at the end of the entry.
    virtual bool read_block(const void **data, size_t *size, int64_t *offset) = 0;
    // As read_block, with the block handed over in `bytes`, to be kept.
    virtual bool take_block(std::vector<char> &bytes, int64_t *offset)
    {
        const void *data;
        size_t size;
        if (!read_block(&data, &size, offset))
            return false;
        bytes.assign(static_cast<const char *>(data), static_cast<const char *>(data) + size);
        return true;
    }
    // Moves the rest of the current entry's data into the file `fd`, each piece at its offset,
    // without passing them through this process, where the source can (7-Zip's pipe spliced into
    // the file); `moved` is called after each piece, `*end` is where they reached. False, with
    // nothing moved, where it cannot: read_block gives them then. Throws Failure as read_block
    // does, and WriteFailed when the file takes no more.
    virtual bool move_data(int /*fd*/, int64_t * /*end*/, const std::function<void()> & /*moved*/)
    {
        return false;
    }
    // How much of the archive file has been read, in bytes and from 0 to 1, for progress.
    virtual uint64_t position() const = 0;
    virtual double fraction() const = 0;
    // The bytes of the name of `e`, the entry at `position` (1 for the first), where the library
    // gave it none, as the archive holds them: a zip's name marked UTF-8 that is not. Empty when
    // unknown. Called by the thread that takes the entries.
    virtual std::string unreadable_name(long position, archive_entry *e) = 0;
};

class ArchiveInput : public EntrySource {
public:
    // Opens the archive at `path` (a local path).
    ArchiveInput(const std::string &path, Job &job, Accept accept = Accept::archive_or_compressed_file,
                 const ReadOptions &options = {});
    ~ArchiveInput();
    ArchiveInput(const ArchiveInput &) = delete;
    ArchiveInput &operator=(const ArchiveInput &) = delete;

    // The next entry, or nullptr at the end. Throws Failure when the archive is damaged, and at the
    // end when the end is not a true one: a compressed stream that does not end as its kind ends
    // (each filter checks what it decoded only there), a tar without its end marker, an ar that
    // stops short of the file's end.
    archive_entry *next() override;

    // Reads the current entry's data block by block; throws Failure on damage or a missing password.
    // Gives false at the end of the entry.
    bool read_block(const void **data, size_t *size, int64_t *offset) override;
    bool move_data(int fd, int64_t *end, const std::function<void()> &moved) override;
    // Whether move_data can move anything: the data come from 7-Zip.
    bool moves_data() const { return external_ != nullptr; }

    archive *handle() const { return source(); }
    // ARCHIVE_FORMAT_*, known once the first entry was read.
    int format() const { return source() ? archive_format(source()) : 0; }
    // Read from the zip's own directory, which nothing else of the reading touches.
    std::string unreadable_name(long position, archive_entry *e) override;
    // The code page that names which are not UTF-8 were read in, once one was met; else empty.
    const std::string &legacy_names() const { return legacy_names_; }
    const std::string &path() const { return path_; }
    // How far into the archive file the reading is, in bytes and from 0 to 1, for progress; and
    // the file's size.
    uint64_t position() const override;
    double fraction() const override;
    uint64_t size() const { return uint64_t(st_.st_size); }
    // What 7-Zip's listing says the files hold, where 7-Zip listed the archive before its data were
    // read (see listed_by_7zip()); else nothing.
    std::optional<uint64_t> listed_size() const { return listed_size_; }

    // Throws Failure with `sentence` (translated, about this archive or one of its entries), and
    // the library's own words about the failure after it.
    [[noreturn]] void fail(const std::string &sentence) const;

private:
    class Stream;

    void start();
    bool open_stream();
    void open_one_file();
    void name_one_file();
    archive *source() const;
    bool open_formats(bool wide, bool compressed);
    bool true_end(bool nothing_before);
    bool zeros(int64_t from, int64_t to);
    // Throws NeedsDecoder when libarchive's last error says it lacks what the archive needs.
    void check_decodable(bool encrypted_entry) const;
    // A zip name that is not UTF-8, read in the code page.
    void decode_name(archive_entry *e);
    static const char *passphrase(archive *, void *self);

    Job &job_;
    Accept accept_;
    std::string path_;
    std::string shown_;
    struct stat st_ = {};
    // The decompressed bytes of a compressed file, which the format's reader reads; see reader.cpp.
    std::unique_ptr<Stream> stream_;
    archive_reader a_; // the entries and their data come from here
    archive_entry *current_ = nullptr;
    bool raw_ = false;
    enum class Pending { none, entry, end } pending_ = Pending::none;
    bool ended_ = false;
    int passphrase_asked_ = 0;
    std::string passphrase_;
    std::vector<std::string> volumes_;
    std::string next_volume_;
    bool offsets_per_volume_ = false; // as VolumeSet says
    std::string name_encoding_;
    std::string legacy_names_;
    // Where 7-Zip decodes a 7z whose listing may not show its names as they are: libarchive's
    // reading of its headers, entry by entry beside it. Declared first: the decoder reads from it.
    archive_reader names_;
    std::unique_ptr<ExternalDecoder> external_;
    std::optional<uint64_t> listed_size_;
    bool zip_ = false; // of the archive that 7-Zip decodes
    // A plain zip whose every entry is read, read by zorvik itself.
    std::unique_ptr<ZipReader> own_zip_;
    // A zip's directory in the order of its local headers, the order the library gives its entries
    // in; read once an entry without a name is met, and only by unreadable_name().
    std::optional<std::vector<ZipRecord>> zip_records_;
};

// Runs `body` on the archive at `path`: again, from the start, decoded by 7-Zip when libarchive
// cannot decode it, and again after a wrong password. `body` must leave nothing of a run that
// throws. Without 7-Zip the failure names the package to install.
void read_archive(const std::string &path, Job &job, const ReadOptions &options,
                  const std::function<void(ArchiveInput &)> &body);

// Whether extracting the archive at `path`, one file, starts with 7-Zip's listing of it: a large 7z
// where 7-Zip is installed, which 7-Zip may decode. ArchiveInput::listed_size() then says what its
// files hold.
bool listed_by_7zip(const std::string &path);

// The name a single compressed file gets when it is unpacked: "notes.txt" for "notes.txt.gz".
std::string unpacked_name(const std::string &compressed_name);

// Whether a name says that an archive is inside the compression ("x.tar.gz", "x.tgz"): such a
// file is never unpacked as one compressed file, however damaged its archive is.
bool names_an_archive_inside(const std::string &name);

} // namespace zorvik
