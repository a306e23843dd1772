// The entries of an archive that libarchive cannot decode (encrypted 7z, Deflate64, newer 7z
// filters), decoded by 7-Zip. 7zz lists the archive, then sends the data of every entry, one after
// the other, to a pipe: it writes nothing on disk at all. The entries come out as libarchive's
// would, and extraction puts each one through the same checks as any other archive's.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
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
    // As ArchiveInput's move_data: the rest of the current entry's data spliced from the pipe.
    bool move_data(int fd, int64_t *end, const std::function<void()> &moved);

    // What the listing says: the bytes of all entries' data, and whether any is encrypted.
    int64_t unpacked_size() const { return total_; }
    bool encrypted() const { return encrypted_; }

    // The listing shows a newline of a name as "_", as it breaks its lines there: a name with "_"
    // may stand for another. Set before the first next(), `names` gives the archive's names one a
    // call, in its order, as another reader of its headers reads them; each takes the listed
    // name's place, which it must match but for that (else next() throws Failure).
    bool names_in_doubt() const { return doubt_; }
    bool has_links() const { return links_; }
    void take_names_from(std::function<std::optional<std::string>()> names);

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
    class Listing;
    // One line of `7zz l -slt -ba`, its end of line gone, added to `records`; throws Failure when
    // the text is not such a listing.
    static void take_line(std::vector<Record> &records, std::string_view line, const std::string &shown);
    std::string password(bool again);
    [[noreturn]] void failed(const sevenzip::Process &p, int status);
    void start_data();
    [[noreturn]] void ended_early();
    void skip_rest();
    void end();

    std::string program_, path_, shown_;
    Job &job_;
    size_t count_ = 0, given_ = 0; // records in the listing, entries given
    bool doubt_ = false, links_ = false;
    std::function<std::optional<std::string>()> true_names_;
    int64_t left_ = 0; // of the current entry's data
    int64_t offset_ = 0;
    int64_t done_ = 0, total_ = 0;
    bool encrypted_ = false;
    std::vector<std::string> list_, extract_; // the arguments of the runs that list, that send the data
    std::string secret_;                      // its password, until it is started
    std::unique_ptr<Listing> listing_;        // the listing beside the data
    std::unique_ptr<sevenzip::Process> data_;
    archive_entry_ptr entry_;
    std::vector<char> buf_;
    bool ended_ = false;
    std::exception_ptr broken_; // the failure of a data run that ended too soon
};

} // namespace zorvik
