#include "zorvik/engine/reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <glib.h>

#include "common/own.hpp"
#include "zorvik/engine/external_decoder.hpp"
#include "zorvik/infra/cpus.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/engine/name_encoding.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/engine/sevenzip.hpp"
#include "zorvik/engine/stream_decoder.hpp"
#include "zorvik/engine/volumes.hpp"
#include "zorvik/engine/zip_reader.hpp"

namespace zorvik {

namespace {

// Large reads keep the seeking formats (zip, 7z) from re-reading small pieces.
constexpr size_t read_block_size = 128 * 1024;

constexpr const char *compression_suffixes[] = {".gz", ".bz2", ".bz",  ".xz",  ".lzma", ".zst",
                                                ".Z",  ".lz",  ".lz4", ".lzo", ".z"};

// What libarchive says when it meets, in a 7z or zip archive, what it cannot decode and 7-Zip can:
// encryption of 7z, methods and filters that it lacks. Its words in 3.6 and 3.7 alike.
constexpr const char *undecodable[] = {
    "is encrypted, but currently not supported",
    "Crypto codec not supported",
    "Unexpected codec ID",
    "Unknown codec ID",
    "Unsupported filter",
    "is encoded with many filters",
    "Unsupported form of BCJ2",
    "Unsupported ZIP compression method",
    "compression not supported on this platform",
};

std::string needs_7zip(const std::string &shown)
{
    return say(_("\"%s\" can be read only with 7-Zip: install the package \"%s\"."), shown,
               sevenzip::package);
}

// Below this size two starts of 7zz (its listing, its data) take as long as libarchive's whole
// decoding on one thread; above it, 7zz's threads win (measured figures in bench/README.md).
constexpr int64_t smallest_7z_for_7zip = 2 << 20;

// Who decodes a 7z whose every entry is read.
enum class SevenZipRoute {
    libarchive,
    // 7-Zip, when its listing shows data that decode slowly: stored or incompressible data (photos,
    // videos) go through libarchive's single thread faster than through the pipe.
    seven_zip_if_compressed,
    seven_zip,
};

// ZV_7Z_DECODER ("7zip", "libarchive") settles it for the tests, which run the same extractions
// through both; otherwise only a large one on more than one processor goes to 7-Zip.
SevenZipRoute route_for(const std::string &first_volume, int64_t size)
{
    static constexpr unsigned char signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    unsigned char head[sizeof signature] = {};
    {
        unique_fd fd = adopt_fd(::open(first_volume.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd || pread(fd_of(fd), head, sizeof head, 0) != ssize_t(sizeof head) ||
            std::memcmp(head, signature, sizeof head) != 0)
            return SevenZipRoute::libarchive;
    }
    const char *chosen = g_getenv("ZV_7Z_DECODER");
    if (chosen != nullptr && std::strcmp(chosen, "7zip") == 0)
        return SevenZipRoute::seven_zip;
    if ((chosen != nullptr && std::strcmp(chosen, "libarchive") == 0) || size < smallest_7z_for_7zip ||
        allowed_cpus() < 2)
        return SevenZipRoute::libarchive;
    return SevenZipRoute::seven_zip_if_compressed;
}

// ZV_ZIP_READER ("own", "libarchive") settles who reads a plain zip that is extracted, for the
// tests, which run the same extractions through both; otherwise zorvik's own reader does, which
// keeps nothing of the entries it gave (libarchive's keeps an entry of every one from the start).
bool own_zip_reader_chosen()
{
    const char *chosen = g_getenv("ZV_ZIP_READER");
    return chosen == nullptr || std::strcmp(chosen, "libarchive") != 0;
}

// Data that decode to less than 5/4 of their packed size are nearly all stored: at 5/4 (photos and
// a fifth of source text) the two ways were even, and above it 7zz wins much (text and noise that
// decode to 1.96 times their size: 0.60 s against libarchive's 1.46 s).
bool compressed(int64_t unpacked, int64_t packed)
{
    return unpacked / 5 * 4 >= packed;
}

bool is_zip_or_7z(int format)
{
    const int base = format & ARCHIVE_FORMAT_BASE_MASK;
    return base == ARCHIVE_FORMAT_ZIP || base == ARCHIVE_FORMAT_7ZIP;
}

// Formats, not "all": that would take in mtree, whose entries read their data from any path on
// this machine.
// `wide`: iso9660 too, which is asked only when nothing else knows the data: its reader looks 48 KB
// ahead before it says whether it knows them, and in a smaller file that look-ahead turns the tar
// reader's "Truncated tar archive" into a normal end.
// `streaming_zip`: zip's reader of local headers, which takes a zip without its central directory
// for a whole one (and makes its links small text files, its modes lost). A zip in a file is read
// by its central directory, which a zip missing its last bytes does not have; only one inside a
// compressed stream, which cannot be read from its end, is read by its local headers.
void support_formats(archive *a, bool wide, bool streaming_zip)
{
    archive_read_support_format_7zip(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    if (wide)
        archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_xar(a);
    if (streaming_zip)
        archive_read_support_format_zip_streamable(a);
    else
        archive_read_support_format_zip_seekable(a);
}

bool has_compression_suffix(const std::string &name)
{
    for (const char *suffix : compression_suffixes)
        if (ends_with_nocase(name, suffix))
            return true;
    return false;
}

// An archive that holds nothing is a tar only when its name says so and its data is no more than
// an end marker and the padding of a record: a file of zeros of any other name or size (a disk
// image's first blocks, a download that never came) is no archive.
constexpr int64_t largest_empty_tar = 64 * 1024;

bool all_zero(const unsigned char *p, size_t n)
{
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// A set of volumes is read as one stream, in order.
bool open_volumes(archive *a, const std::vector<std::string> &volumes)
{
    std::vector<const char *> names;
    for (const auto &v : volumes)
        names.push_back(v.c_str());
    names.push_back(nullptr);
    return archive_read_open_filenames(a, names.data(), read_block_size) == ARCHIVE_OK;
}

// libarchive's reader of a 7z's headers alone, for the names of its entries, which it reads without
// decoding any data but a link's (its target); nothing where it cannot open them.
archive_reader header_reader(const std::vector<std::string> &volumes)
{
    archive_reader a(archive_read_new());
    if (!a)
        return a;
    archive_read_support_format_7zip(a.get());
    if (!open_volumes(a.get(), volumes))
        a.reset();
    return a;
}

// The next entry's name from such a reader, as the listing of 7-Zip gives it but for what that
// cannot show; nothing at the end or where it cannot read it (encrypted headers).
std::optional<std::string> next_name(archive *a)
{
    archive_entry *e = nullptr;
    const int rc = archive_read_next_header(a, &e);
    const char *name = rc == ARCHIVE_OK || rc == ARCHIVE_WARN ? archive_entry_pathname(e) : nullptr;
    if (name == nullptr)
        return std::nullopt;
    std::string path = name;
    // A folder's name ends in "/" here, not in the listing.
    if (archive_entry_filetype(e) == AE_IFDIR && path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool listed_by_7zip(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    try {
        if (volume_set(path).paths.size() > 1)
            return false;
    } catch (const Failure &) {
        return false;
    }
    return route_for(path, st.st_size) != SevenZipRoute::libarchive && sevenzip::find_program();
}

std::string unpacked_name(const std::string &compressed_name)
{
    for (const char *suffix : compression_suffixes) {
        size_t n = std::strlen(suffix);
        if (compressed_name.size() > n && compressed_name.compare(compressed_name.size() - n, n, suffix) == 0)
            return compressed_name.substr(0, compressed_name.size() - n);
    }
    return compressed_name + ".out";
}

bool names_an_archive_inside(const std::string &name)
{
    for (const char *short_form : {".tgz", ".tbz", ".tbz2", ".tb2", ".txz", ".tlz", ".tzst", ".taz"})
        if (ends_with_nocase(name, short_form))
            return true;
    const std::string stem = unpacked_name(name);
    return stem.size() < name.size() && (ends_with_nocase(stem, ".tar") || ends_with_nocase(stem, ".cpio"));
}

ArchiveInput::ArchiveInput(const std::string &path, Job &job, Accept accept, const ReadOptions &options)
    : job_(job),
      accept_(accept),
      path_(path),
      shown_(base_name(path)),
      name_encoding_(options.name_encoding.empty() ? default_name_encoding() : options.name_encoding)
{
    {
        // Non-blocking, so that a named pipe in the archive's place cannot hold the program.
        unique_fd fd = adopt_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd)
            throw Failure(cannot(Cannot::open, shown_, errno));
        if (fstat(fd_of(fd), &st_) != 0 || !S_ISREG(st_.st_mode))
            throw Failure(say(_("\"%s\" is not a file."), shown_));
    }
    if (st_.st_size == 0)
        throw Failure(say(_("\"%s\" is empty: it is not an archive."), shown_));
    VolumeSet set = volume_set(path);
    volumes_ = std::move(set.paths);
    next_volume_ = std::move(set.next);
    offsets_per_volume_ = set.offsets_per_volume;
    if (volumes_.size() > 1) {
        st_.st_size = 0;
        for (const auto &v : volumes_) {
            struct stat vst;
            if (stat(v.c_str(), &vst) != 0 || !S_ISREG(vst.st_mode))
                throw Failure(cannot(Cannot::open, base_name(v), errno ? errno : EINVAL));
            st_.st_size += vst.st_size;
        }
    }
    // libarchive can read a spanned zip by its local headers alone, which make its links small text
    // files and lose its modes: 7-Zip, where it is installed, reads the central directory across the
    // volumes.
    const SevenZipRoute route = options.reads_all_data && !options.with_7zip && !offsets_per_volume_
        ? route_for(volumes_.front(), st_.st_size)
        : SevenZipRoute::libarchive;
    auto program = options.with_7zip || offsets_per_volume_ || route != SevenZipRoute::libarchive
        ? sevenzip::find_program()
        : std::nullopt;
    if (options.with_7zip || program) {
        if (!program)
            throw Failure(needs_7zip(shown_));
        // 7-Zip finds the other volumes from the first one's name; those of a spanned zip from the
        // last one's, which holds the central directory.
        external_ = std::make_unique<ExternalDecoder>(
            *program, offsets_per_volume_ ? volumes_.back() : volumes_.front(), shown_,
            options.password_was_wrong, job);
        listed_size_ = uint64_t(external_->unpacked_size());
        char head[2] = {};
        unique_fd fd = adopt_fd(::open(volumes_.front().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        zip_ = fd && pread(fd_of(fd), head, 2, 0) == 2 && head[0] == 'P' && head[1] == 'K';
        const bool chosen = route == SevenZipRoute::seven_zip ||
            (route == SevenZipRoute::seven_zip_if_compressed &&
             (external_->encrypted() || compressed(external_->unpacked_size(), int64_t(st_.st_size))));
        bool names_known = zip_ || !external_->names_in_doubt();
        // libarchive would decode the data before each link for its target.
        if (!names_known && !external_->has_links() && (names_ = header_reader(volumes_))) {
            // Its first name read now: an archive whose headers it cannot read fails there.
            auto first = std::make_shared<std::optional<std::string>>(next_name(names_.get()));
            names_known = first->has_value();
            if (!names_known)
                names_.reset();
            else
                external_->take_names_from([this, first]() -> std::optional<std::string> {
                    if (!first->has_value())
                        return next_name(names_.get());
                    std::optional<std::string> name = std::move(*first);
                    first->reset();
                    return name;
                });
        }
        // Only what libarchive cannot decode goes to 7-Zip with names that may be wrong.
        if (route == SevenZipRoute::libarchive || (chosen && names_known))
            return;
        external_.reset(); // its data never started
        names_.reset();
    }
    if (options.reads_all_data && !options.with_7zip && volumes_.size() == 1 && own_zip_reader_chosen() &&
        (own_zip_ = ZipReader::open(path_, shown_, job_)))
        return;
    start();
}

void ArchiveInput::check_decodable(bool encrypted_entry) const
{
    if (raw_ || !a_ || !is_zip_or_7z(archive_format(a_.get())))
        return;
    const char *detail = archive_error_string(a_.get());
    bool lacking = encrypted_entry &&
        (archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP;
    for (const char *words : undecodable)
        lacking = lacking || (detail != nullptr && std::strstr(detail, words) != nullptr);
    if (lacking)
        throw NeedsDecoder(with_library_detail(say(_("\"%s\" cannot be read."), shown_), detail),
                           detail ? detail : "");
}

// The decompressed bytes of a compressed file: libarchive's filters, every one it knows, under
// its raw format, which gives the whole stream as one entry. The archive's format is read from these
// bytes by a reader of its own, so that once that reader has found the archive's end the stream can
// still be read to its own: each filter checks what it decoded (lz4's and zstd's checksums, xz's
// check, bzip2's CRC) only there, and the tar reader stops at its end marker, before them. The last
// blocks given to the format's reader are kept, for what it read last and what it left.
class ArchiveInput::Stream {
public:
    // Whether the file (or the set of volumes, read as one) is compressed; it is then read from
    // its start.
    bool open(const std::vector<std::string> &volumes, const Job &job)
    {
        a_.reset();
        decoder_.reset();
        a_.reset(archive_read_new());
        if (!a_)
            throw Failure(_("Out of memory."));
        archive_read_support_format_raw(a_.get());
        entry_ = nullptr;
        given_ = 0;
        kept_[0].clear();
        kept_[1].clear();
        // gzip and xz are decoded by StreamDecoder, which checks every gzip member's trailer and
        // decodes xz's blocks on every core; libarchive's filters decode the others.
        unique_fd fd;
        if (volumes.size() == 1)
            fd = adopt_fd(::open(volumes.front().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        const StreamDecoder::Kind kind = fd ? StreamDecoder::sniff(fd_of(fd)) : StreamDecoder::Kind::none;
        if (kind != StreamDecoder::Kind::none) {
            decoder_ = std::make_unique<StreamDecoder>(std::move(fd), kind, job);
            return archive_read_open(a_.get(), decoder_.get(), nullptr, &StreamDecoder::read, nullptr) ==
                ARCHIVE_OK &&
                archive_read_next_header(a_.get(), &entry_) == ARCHIVE_OK;
        }
        archive_read_support_filter_all(a_.get());
        return open_volumes(a_.get(), volumes) && archive_filter_count(a_.get()) > 1 &&
            archive_read_next_header(a_.get(), &entry_) == ARCHIVE_OK;
    }

    archive *handle() const { return a_.get(); }
    // Bytes of the compressed file read so far.
    int64_t consumed() const
    {
        return decoder_ ? int64_t(decoder_->consumed()) : archive_filter_bytes(a_.get(), -1);
    }
    // What our own decoder found wrong, when it decodes the stream.
    [[noreturn]] void fail_decoding(const Job &job, const std::string &shown) const
    {
        // A decoder that stopped for a cancel found nothing wrong.
        job.check_cancel();
        if (decoder_->damaged())
            // TRANSLATORS: %1$s is an archive or a compressed file, %2$s what is wrong with it.
            throw Failure(say(_("\"%1$s\" is damaged: %2$s."), shown, decoder_->problem()));
        // TRANSLATORS: %1$s is an archive or a compressed file, %2$s why it is not read.
        throw Failure(say(_("\"%1$s\" cannot be read: %2$s."), shown, decoder_->problem()));
    }
    bool decoder_failed() const { return decoder_ && !decoder_->problem().empty(); }
    // The one entry of the raw format, which stands for the whole stream.
    archive_entry *entry() const { return entry_; }

    // libarchive's read callback for the format's reader.
    static la_ssize_t read(archive *reader, void *self, const void **buffer)
    {
        auto *s = static_cast<Stream *>(self);
        size_t size = 0;
        la_int64_t offset = 0;
        const int rc = archive_read_data_block(s->a_.get(), buffer, &size, &offset);
        if (rc == ARCHIVE_EOF)
            return 0;
        if (rc != ARCHIVE_OK) {
            archive_set_error(reader, archive_errno(s->a_.get()), "%s", archive_error_string(s->a_.get()));
            return -1;
        }
        std::swap(s->kept_[0], s->kept_[1]);
        s->kept_[1].assign(static_cast<const unsigned char *>(*buffer),
                           static_cast<const unsigned char *>(*buffer) + size);
        s->kept_from_ = s->given_ - int64_t(s->kept_[0].size());
        s->given_ += int64_t(size);
        return la_ssize_t(size);
    }

    // Whether the bytes from `from` to `to` of the stream are zeros, when they were given last;
    // nothing known otherwise.
    std::optional<bool> zeros(int64_t from, int64_t to) const
    {
        if (from < kept_from_ || to > given_)
            return std::nullopt;
        int64_t start = kept_from_;
        for (const std::vector<unsigned char> &block : kept_) {
            const int64_t a = std::max(from, start), b = std::min(to, start + int64_t(block.size()));
            if (a < b && !all_zero(block.data() + (a - start), size_t(b - a)))
                return false;
            start += int64_t(block.size());
        }
        return true;
    }

    int64_t given() const { return given_; }

    // Reads the rest of the stream, for its filters' checks; the bytes from `zeros_from` on must be
    // zeros. How many there were, or nothing when they were not all zeros; throws Failure with the
    // library's words when a filter finds damage.
    std::optional<int64_t> finish(Job &job, const std::string &shown, int64_t zeros_from)
    {
        bool only_zeros = true;
        int64_t at = given_;
        for (;;) {
            job.check_cancel();
            const void *data;
            size_t size = 0;
            la_int64_t offset = 0;
            const int rc = archive_read_data_block(a_.get(), &data, &size, &offset);
            if (rc == ARCHIVE_EOF)
                break;
            if (rc != ARCHIVE_OK && decoder_failed())
                fail_decoding(job, shown);
            if (rc != ARCHIVE_OK)
                throw Failure(
                    with_library_detail(say(_("\"%s\" is damaged."), shown), archive_error_string(a_.get())));
            const auto *p = static_cast<const unsigned char *>(data);
            if (at + int64_t(size) > zeros_from) {
                const size_t skip = at >= zeros_from ? 0 : size_t(zeros_from - at);
                only_zeros = only_zeros && all_zero(p + skip, size - skip);
            }
            at += int64_t(size);
        }
        if (!only_zeros)
            return std::nullopt;
        return at;
    }

private:
    // Declared before the reader, which reads from it.
    std::unique_ptr<StreamDecoder> decoder_;
    archive_reader a_;
    archive_entry *entry_ = nullptr;
    int64_t given_ = 0;                  // bytes given to the format's reader
    std::vector<unsigned char> kept_[2]; // the last two blocks given, oldest first
    int64_t kept_from_ = 0;              // where the first of them begins
};

ArchiveInput::~ArchiveInput() = default;

// Which reader reads the file, decided on its first entry, so that no answer of a reader that
// merely looked is taken for the archive's: a compressed file whose name promises one file is that
// file; otherwise the formats are asked, first without the one that looks far ahead, and "nothing
// at all" counts only where the data really is an empty archive.
void ArchiveInput::start()
{
    const bool may_be_one_file = accept_ == Accept::archive_or_compressed_file &&
        !names_an_archive_inside(shown_);
    const bool compressed = open_stream();
    if (compressed && may_be_one_file && has_compression_suffix(shown_))
        return open_one_file();
    std::string problem;
    for (const bool wide : {false, true}) {
        if (wide && compressed)
            open_stream(); // from its start again
        if (!open_formats(wide, compressed)) {
            check_decodable(false);
            continue;
        }
        const int rc = archive_read_next_header(a_.get(), &current_);
        if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            if ((archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
                decode_name(current_);
            pending_ = Pending::entry;
            return;
        }
        if (rc == ARCHIVE_EOF && true_end(true)) {
            pending_ = Pending::end;
            return;
        }
        if (rc != ARCHIVE_EOF)
            check_decodable(false);
        const char *detail = archive_error_string(a_.get());
        if (rc != ARCHIVE_EOF && detail != nullptr) {
            // Asked again, it would only ask for the password again.
            if (std::strstr(detail, "assphrase") != nullptr)
                fail(say(_("\"%s\" cannot be read."), shown_));
            if (problem.empty())
                problem = detail;
        }
    }
    // A compressed stream that holds no archive: one compressed file, unpacked as such, unless its
    // name says that an archive is inside, which is then damaged.
    job_.check_cancel();
    if (stream_ && stream_->decoder_failed())
        stream_->fail_decoding(job_, shown_);
    if (compressed && may_be_one_file) {
        open_stream();
        return open_one_file();
    }
    throw Failure(with_library_detail(
        say(_("\"%s\" is not an archive that can be read, or it is damaged."), shown_), problem.c_str()));
}

bool ArchiveInput::open_stream()
{
    if (!stream_)
        stream_ = std::make_unique<Stream>();
    if (stream_->open(volumes_, job_))
        return true;
    stream_.reset();
    return false;
}

void ArchiveInput::open_one_file()
{
    raw_ = true;
    a_.reset();
    current_ = stream_->entry();
    name_one_file();
    pending_ = Pending::entry;
}

void ArchiveInput::name_one_file()
{
    archive_entry_copy_pathname(current_, unpacked_name(shown_).c_str());
    archive_entry_set_filetype(current_, AE_IFREG);
    archive_entry_set_perm(current_, 0644);
    archive_entry_set_mtime(current_, st_.st_mtim.tv_sec, st_.st_mtim.tv_nsec);
}

archive *ArchiveInput::source() const
{
    return raw_ ? stream_->handle() : a_.get();
}

bool ArchiveInput::open_formats(bool wide, bool compressed)
{
    a_.reset(archive_read_new());
    if (!a_)
        throw Failure(_("Out of memory."));
    // A zip spanned over volumes counts its central directory's offsets from each volume's start,
    // which a reader of the volumes as one stream cannot follow: only its local headers read.
    support_formats(a_.get(), wide, compressed || offsets_per_volume_);
    archive_read_set_passphrase_callback(a_.get(), this, &ArchiveInput::passphrase);
    if (compressed)
        return archive_read_open(a_.get(), stream_.get(), nullptr, &Stream::read, nullptr) == ARCHIVE_OK;
    return open_volumes(a_.get(), volumes_);
}

bool ArchiveInput::zeros(int64_t from, int64_t to)
{
    if (stream_)
        return stream_->zeros(from, to).value_or(true);
    // The volumes one after the other, as the reader read them.
    std::vector<unsigned char> buf(read_block_size);
    int64_t start = 0;
    for (const std::string &volume : volumes_) {
        unique_fd fd = adopt_fd(::open(volume.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat vst;
        if (!fd || fstat(fd_of(fd), &vst) != 0)
            return true; // nothing known
        const int64_t end = start + vst.st_size;
        for (int64_t at = std::max(from, start); at < std::min(to, end);) {
            const ssize_t n = pread(fd_of(fd), buf.data(),
                                    size_t(std::min<int64_t>(std::min(to, end) - at, int64_t(buf.size()))),
                                    at - start);
            if (n <= 0)
                return n == 0;
            if (!all_zero(buf.data(), size_t(n)))
                return false;
            at += n;
        }
        start = end;
    }
    return true;
}

// At the format's end: whether it is the archive's true end (see next()). `nothing_before`: no
// entry came before it.
bool ArchiveInput::true_end(bool nothing_before)
{
    const int base = archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK;
    // Where the format's reader stopped, in the (decompressed) data.
    const int64_t end = archive_filter_bytes(a_.get(), 0);
    // libarchive takes a tar that stops between two entries for a whole one ("some writers omit
    // the block of nulls"); the writers there are write it, and a tar cut there is cut.
    if (base == ARCHIVE_FORMAT_TAR && (end < 512 || !zeros(end - 512, end)))
        return false;
    // An ar member's header cut short reads as the end, and ar has no end of its own: its end is the
    // file's. An empty tar is zeros to the end.
    const bool to_the_end = base == ARCHIVE_FORMAT_AR || (nothing_before && base == ARCHIVE_FORMAT_TAR);
    int64_t length = st_.st_size;
    if (stream_) {
        if (to_the_end && !stream_->zeros(end, stream_->given()).value_or(true))
            return false;
        const std::optional<int64_t> total = stream_->finish(job_, shown_, to_the_end ? end : INT64_MAX);
        if (!total)
            return false;
        length = *total;
    } else if (to_the_end && !zeros(end, st_.st_size)) {
        return false;
    }
    if (nothing_before && base == ARCHIVE_FORMAT_TAR)
        return (names_an_archive_inside(shown_) || ends_with_nocase(shown_, ".tar")) &&
            length <= largest_empty_tar;
    return true;
}

const char *ArchiveInput::passphrase(archive *, void *self)
{
    auto *in = static_cast<ArchiveInput *>(self);
    // libarchive asks again after each wrong one; the user ends it by declining.
    if (!in->job_.ask_password)
        return nullptr;
    auto answer = in->job_.ask_password(in->shown_, in->passphrase_asked_++ > 0);
    if (!answer)
        return nullptr;
    in->passphrase_ = std::move(*answer);
    return in->passphrase_.c_str();
}

void ArchiveInput::fail(const std::string &sentence) const
{
    // A decoder that stopped for a cancel is no damage.
    job_.check_cancel();
    if (stream_ && stream_->decoder_failed())
        stream_->fail_decoding(job_, shown_);
    const char *detail = source() ? archive_error_string(source()) : nullptr;
    // Two of the library's answers have words of our own; the others follow ours as they are.
    if (detail != nullptr && std::strstr(detail, "Unrecognized archive format") != nullptr)
        throw Failure(say(_("\"%s\" is not an archive that can be read, or it is damaged."), shown_));
    if (detail != nullptr && std::strstr(detail, "assphrase") != nullptr)
        throw Failure(
            say(_("\"%s\" is protected by a password, and no correct password was given."), shown_));
    // A set of volumes may end too soon, which nothing but the archive's own end can tell.
    if (!next_volume_.empty())
        throw Failure(with_library_detail(
            // TRANSLATORS: %1$s is the last volume there is, %2$s the one that would follow it.
            say(_("\"%1$s\" cannot be read: it is damaged, or the volume after it, \"%2$s\", is missing."),
                base_name(volumes_.back()), next_volume_),
            detail));
    throw Failure(with_library_detail(sentence, detail));
}

archive_entry *ArchiveInput::next()
{
    if (own_zip_) {
        current_ = own_zip_->next();
        if (current_ != nullptr)
            decode_name(current_);
        return current_;
    }
    if (external_) {
        current_ = external_->next();
        if (current_ != nullptr && zip_)
            decode_name(current_);
        return current_;
    }
    job_.check_cancel();
    if (pending_ != Pending::none) {
        const Pending pending = pending_;
        pending_ = Pending::none;
        if (pending == Pending::end)
            ended_ = true;
        return pending == Pending::entry ? current_ : nullptr;
    }
    if (ended_)
        return nullptr;
    int rc = archive_read_next_header(source(), &current_);
    if (rc == ARCHIVE_EOF) {
        ended_ = true;
        if (!raw_ && !true_end(false))
            // TRANSLATORS: the name of an archive that was read to what its reader took for its end
            throw Failure(say(_("\"%s\" is damaged: it does not end where an archive of its kind ends, so "
                                "something of it is missing."),
                              shown_));
        return nullptr;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        check_decodable(false);
        fail(say(_("\"%s\" is damaged."), shown_));
    }
    if (!raw_ && (archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
        decode_name(current_);
    return current_;
}

void ArchiveInput::decode_name(archive_entry *e)
{
    const char *raw = archive_entry_pathname(e);
    if (raw == nullptr || is_utf8(raw))
        return;
    legacy_names_ = name_encoding_;
    archive_entry_copy_pathname(e, zorvik::decode_name(raw, name_encoding_).c_str());
}

std::string ArchiveInput::unreadable_name(long position, archive_entry *e)
{
    // Only what is settled once the archive is open, as another thread may be reading on.
    if (external_ || raw_ || volumes_.size() > 1 || position < 1)
        return {};
    if (!zip_records_) {
        unique_fd fd = adopt_fd(open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        char head[2] = {};
        if (fd && pread(fd_of(fd), head, 2, 0) == 2 && head[0] == 'P' && head[1] == 'K')
            zip_records_ = zip_records(fd_of(fd), uint64_t(st_.st_size));
        if (!zip_records_)
            zip_records_.emplace();
        std::stable_sort(zip_records_->begin(), zip_records_->end(),
                         [](const ZipRecord &a, const ZipRecord &b) { return a.offset < b.offset; });
    }
    // The record at that place is the entry's only when what is known of both agrees.
    const size_t at = size_t(position - 1);
    if (at >= zip_records_->size())
        return {};
    const ZipRecord &r = (*zip_records_)[at];
    if (is_utf8(r.name) || (archive_entry_size_is_set(e) && uint64_t(archive_entry_size(e)) != r.size))
        return {};
    return r.name;
}

bool ArchiveInput::read_block(const void **data, size_t *size, int64_t *offset)
{
    if (own_zip_)
        return own_zip_->read_block(data, size, offset);
    if (external_)
        return external_->read_block(data, size, offset);
    job_.check_cancel();
    la_int64_t off = 0;
    int rc = archive_read_data_block(source(), data, size, &off);
    *offset = off;
    if (rc == ARCHIVE_EOF)
        return false;
    if (rc != ARCHIVE_OK) {
        const char *name = current_ ? archive_entry_pathname(current_) : nullptr;
        const std::string entry = name ? name : "";
        const bool encrypted = current_ && archive_entry_is_encrypted(current_);
        check_decodable(encrypted);
        if (encrypted && passphrase_asked_ == 0 && !job_.ask_password)
            // TRANSLATORS: %1$s is an entry, %2$s its archive.
            throw Failure(say(_("\"%1$s\" in \"%2$s\" is protected by a password, and there is no window to "
                                "ask for it."),
                              entry, shown_));
        // TRANSLATORS: %1$s is an entry, %2$s its archive.
        fail(name ? say(_("\"%1$s\" in \"%2$s\" cannot be read."), entry, shown_)
                  : say(_("\"%s\" cannot be read."), shown_));
    }
    return true;
}

bool ArchiveInput::move_data(int fd, int64_t *end, const std::function<void()> &moved)
{
    return external_ && external_->move_data(fd, end, moved);
}

uint64_t ArchiveInput::position() const
{
    // 7-Zip reads the archive itself and says how far it is.
    if (own_zip_)
        return std::min(own_zip_->position(), size());
    if (external_)
        return uint64_t(std::clamp(external_->fraction(), 0.0, 1.0) * double(size()));
    const int64_t at = stream_ ? stream_->consumed() : archive_filter_bytes(a_.get(), -1);
    return at <= 0 ? 0 : std::min(uint64_t(at), size());
}

double ArchiveInput::fraction() const
{
    return size() > 0 ? double(position()) / double(size()) : 0.0;
}

void read_archive(const std::string &path, Job &job, const ReadOptions &options,
                  const std::function<void(ArchiveInput &)> &body)
{
    ReadOptions how = options;
    const size_t notes = job.note_count();
    for (;; job.forget_notes_after(notes)) {
        try {
            ArchiveInput in(path, job, Accept::archive_or_compressed_file, how);
            body(in);
            return;
        } catch (const NeedsDecoder &lacking) {
            if (how.with_7zip)
                throw;
            if (!sevenzip::find_program())
                throw Failure(with_library_detail(needs_7zip(base_name(path)), lacking.detail.c_str()));
            how.with_7zip = true;
        } catch (const WrongPassword &) {
            how.password_was_wrong = true;
        }
    }
}

} // namespace zorvik
