// The entries of an archive that libarchive cannot decode (encrypted 7z, Deflate64, newer 7z
// filters), decoded by 7-Zip. 7zz lists the archive, then sends the data of every entry, one after
// the other, to a pipe: it writes nothing on disk at all. The entries come out as libarchive's
// would, and extraction puts each one through the same checks as any other archive's.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zorvik/infra/job.hpp"
#include "zorvik/infra/own_archive.hpp"
#include "zorvik/engine/sevenzip.hpp"

namespace zorvik {

// The password given to 7-Zip was not right: the work starts again with a new one.
struct WrongPassword : Failure {
    using Failure::Failure;
};

class ExternalDecoder {
public:
    // Lists the archive at `path` (its first volume) with the program, asking the job for a
    // password when the archive needs one (`again`: the last one was wrong). Its data are sent from
    // the first next() on. Names come as the archive holds them.
    ExternalDecoder(const std::string &program, const std::string &path, const std::string &shown, bool again,
                    Job &job);
    ~ExternalDecoder();
    ExternalDecoder(const ExternalDecoder &) = delete;
    ExternalDecoder &operator=(const ExternalDecoder &) = delete;

    // As ArchiveInput's (zorvik/engine/reader.hpp).
    archive_entry *next();
    bool read_block(const void **data, size_t *size, int64_t *offset);
    double fraction() const;

    // What the listing says: the bytes of all entries' data, and whether any is encrypted.
    int64_t unpacked_size() const { return total_; }
    bool encrypted() const { return encrypted_; }

    // The listing shows a newline of a name as "_", as it breaks its lines there: a name with "_"
    // may stand for another. Before the first next(), `names` (the archive's, in its order, as
    // another reader of the headers gives them) take the listed names' place where they are the
    // same but for that; false, and nothing changed, where they are not.
    bool names_in_doubt() const;
    bool has_links() const;
    bool take_names(const std::vector<std::string> &names);

    // What one entry of the listing says.
    struct Record {
        std::string path;
        mode_t type = AE_IFREG; // as libarchive names it: AE_IFDIR, AE_IFLNK, AE_IFIFO ...
        mode_t perm = 0;
        bool has_perm = false;
        int64_t size = 0;
        time_t mtime = 0;
        bool has_mtime = false;
        bool encrypted = false;
    };

private:
    // One line of `7zz l -slt -ba`, its end of line gone, added to `records`; throws Failure when
    // the text is not such a listing.
    static void take_line(std::vector<Record> &records, std::string_view line, const std::string &shown);
    std::string password(bool again);
    [[noreturn]] void failed(const sevenzip::Process &p, int status);
    void start_data();
    void skip_rest();
    void end();

    std::string program_, path_, shown_;
    Job &job_;
    std::vector<Record> records_;
    size_t at_ = 0;    // the next record
    int64_t left_ = 0; // of the current entry's data
    int64_t offset_ = 0;
    int64_t done_ = 0, total_ = 0;
    bool encrypted_ = false;
    std::vector<std::string> extract_; // the arguments of the run that sends the data
    std::string secret_;               // its password, until it is started
    std::unique_ptr<sevenzip::Process> data_;
    archive_entry_ptr entry_;
    std::vector<char> buf_;
    bool ended_ = false;
};

} // namespace zorvik
