/*
 * Reads an archive entry by entry, through libarchive or through an external 7-Zip decoder, behind
 * the same next and read_block calls. read_archive opens an ArchiveInput, hands it to the caller's
 * body, and starts over with changed options when NeedsDecoder or WrongPassword is thrown. The
 * constructor checks the file, collects its volumes and sets up one of the two routes; methods
 * that serve both look at external_ first. next must come before read_block, which reads the data
 * of the entry that next gave. Other errors end in Failure, with the archive's base name in the
 * sentence.
 */
#include "zorvik/reader.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <glib.h>

#include "common/own.hpp"
#include "zorvik/external_decoder.hpp"
#include "zorvik/i18n.hpp"
#include "zorvik/messages.hpp"
#include "zorvik/name_encoding.hpp"
#include "zorvik/own_fd.hpp"
#include "zorvik/paths.hpp"
#include "zorvik/sevenzip.hpp"
#include "zorvik/volumes.hpp"

namespace zorvik {

namespace {

// Large reads keep the seeking formats (zip, 7z) from re-reading small pieces.
constexpr size_t read_block_size = 128 * 1024;

// Formats, not "all": that would take in mtree, whose entries read their data from any path on
// this machine.
void support_formats(archive *a)
{
    // The raw format is left out as well: it accepts any data, and open relies on a failure here
    // to notice a compressed file with no archive in it.
    archive_read_support_format_7zip(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_zip(a);
}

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

bool is_zip_or_7z(int format)
{
    // The low bits of a libarchive format tell variants of one family apart; the mask drops them
    // so that each variant matches.
    const int base = format & ARCHIVE_FORMAT_BASE_MASK;
    return base == ARCHIVE_FORMAT_ZIP || base == ARCHIVE_FORMAT_7ZIP;
}

// The name must be longer than the suffix, which keeps the subtraction from wrapping and means
// that a file called just ".tgz" does not match.
bool ends_with_nocase(const std::string &s, std::string_view suffix)
{
    return s.size() > suffix.size() &&
        g_ascii_strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

} // namespace

// The result is never empty and never equals the input. The comparison minds case and needs
// something before the suffix, so "data.GZ" becomes "data.GZ.out" and ".gz" becomes ".gz.out".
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
    // The stem is shorter only if a compression suffix was cut off. "x.tar.gz" gives "x.tar" and
    // counts; a plain "x.tar" gives "x.tar.out", which is longer, and does not.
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
        // Fills st_, whose size later measures progress and whose time is given to a single
        // unpacked file.
        if (fstat(fd_of(fd), &st_) != 0 || !S_ISREG(st_.st_mode))
            throw Failure(say(_("\"%s\" is not a file."), shown_));
    }
    if (st_.st_size == 0)
        throw Failure(say(_("\"%s\" is empty: it is not an archive."), shown_));
    VolumeSet set = volume_set(path);
    volumes_ = std::move(set.paths);
    next_volume_ = std::move(set.next);
    // Progress is measured over the whole set, so the size becomes the sum: volumes of 100, 100
    // and 40 bytes give 240. The other fields of st_ stay those of the path that was opened.
    if (volumes_.size() > 1) {
        st_.st_size = 0;
        for (const auto &v : volumes_) {
            struct stat vst;
            if (stat(v.c_str(), &vst) != 0 || !S_ISREG(vst.st_mode))
                throw Failure(cannot(Cannot::open, base_name(v), errno ? errno : EINVAL));
            st_.st_size += vst.st_size;
        }
    }
    // On this route a_ stays empty, so nothing that needs the libarchive handle may run
    // afterwards.
    if (options.with_7zip) {
        auto program = sevenzip::find_program();
        if (!program)
            throw Failure(needs_7zip(shown_));
        // 7-Zip finds the other volumes from the first one's name.
        external_ = std::make_unique<ExternalDecoder>(*program, volumes_.front(), shown_,
                                                      options.password_was_wrong, job);
        // With no libarchive format to ask, the first two bytes decide whether next passes names
        // through decode_name. If they cannot be read, names are left as the decoder gives them.
        char head[2] = {};
        unique_fd fd = adopt_fd(::open(volumes_.front().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        zip_ = fd && pread(fd_of(fd), head, 2, 0) == 2 && head[0] == 'P' && head[1] == 'K';
        return;
    }
    open(false);
}

// Defined here, where ExternalDecoder is a complete type, as a unique_ptr needs in order to delete
// it.
ArchiveInput::~ArchiveInput() = default;

// Throws NeedsDecoder if the failure is one that 7-Zip may get past, and otherwise returns so that
// the caller can report its own. It must run before fail, which does not return. An encrypted 7z
// entry counts whatever the library's words are; an encrypted zip entry does not, because
// libarchive can decrypt zip with a passphrase.
void ArchiveInput::check_decodable(bool encrypted_entry) const
{
    if (!is_zip_or_7z(archive_format(a_.get())))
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

// May run twice for one object: first for archives, then with raw set for a single compressed
// file. Replacing a_ frees the earlier reader, so the passphrase callback and filters are set up
// anew each time.
void ArchiveInput::open(bool raw)
{
    a_.reset(archive_read_new());
    if (!a_)
        throw Failure(_("Out of memory."));
    raw_ = raw;
    first_ = true;
    archive_read_support_filter_all(a_.get());
    if (raw)
        archive_read_support_format_raw(a_.get());
    else
        support_formats(a_.get());
    // libarchive keeps this pointer for later calls, so the object must stay where it is; it
    // cannot be copied.
    archive_read_set_passphrase_callback(a_.get(), this, &ArchiveInput::passphrase);
    std::vector<const char *> names;
    for (const auto &v : volumes_)
        names.push_back(v.c_str());
    // libarchive expects the list of names to end with a null pointer.
    names.push_back(nullptr);
    // A set of volumes is read as one stream, in order.
    if (archive_read_open_filenames(a_.get(), names.data(), read_block_size) != ARCHIVE_OK) {
        // A compressed stream that holds no archive: one compressed file, unpacked as such, unless
        // its name says that an archive is inside, which is then damaged.
        if (!raw && accept_ == Accept::archive_or_compressed_file && archive_filter_count(a_.get()) > 1 &&
            !names_an_archive_inside(shown_)) {
            // The plain file counts as one filter, so a count above 1 means that a compression was
            // recognised. With raw set this branch is closed, so the call nests once at most.
            open(true);
            return;
        }
        check_decodable(false);
        fail(say(_("\"%s\" cannot be read."), shown_));
    }
}

const char *ArchiveInput::passphrase(archive *, void *self)
{
    auto *in = static_cast<ArchiveInput *>(self);
    // libarchive asks again after each wrong one; the user ends it by declining.
    if (!in->job_.ask_password)
        return nullptr;
    // The second argument says whether an earlier answer was wrong: false for the first question,
    // true from the second on. read_block also uses the count to tell whether anyone was asked.
    auto answer = in->job_.ask_password(in->shown_, in->passphrase_asked_++ > 0);
    if (!answer)
        return nullptr;
    // Kept in a member because libarchive reads the returned pointer after this function has
    // ended.
    in->passphrase_ = std::move(*answer);
    return in->passphrase_.c_str();
}

// Chooses the most telling sentence: an unknown format or a password first, then a volume that may
// be missing, and the caller's sentence last.
void ArchiveInput::fail(const std::string &sentence) const
{
    const char *detail = a_ ? archive_error_string(a_.get()) : nullptr;
    // Two of the library's answers have words of our own; the others follow ours as they are.
    if (detail != nullptr && std::strstr(detail, "Unrecognized archive format") != nullptr)
        throw Failure(say(_("\"%s\" is not an archive that can be read, or it is damaged."), shown_));
    // Without its first letter the word matches both "Passphrase" and "passphrase".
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

// On the libarchive route the entry belongs to the reader and is reused by the following call, so
// a caller must copy what it wants to keep.
archive_entry *ArchiveInput::next()
{
    if (external_) {
        current_ = external_->next();
        if (current_ != nullptr && zip_)
            decode_name(current_);
        return current_;
    }
    job_.check_cancel();
    int rc = archive_read_next_header(a_.get(), &current_);
    bool was_first = first_;
    first_ = false;
    if (rc == ARCHIVE_EOF) {
        // A raw stream should give one entry, so an end at once means that the compressed file was
        // empty. An archive without entries simply ends.
        if (was_first && raw_)
            fail(say(_("\"%s\" holds nothing."), shown_));
        return nullptr;
    }
    // After ARCHIVE_WARN the entry can still be used; other results end the reading. A failure at
    // the first header may mean that this is no archive at all, while a later one means damage.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        check_decodable(false);
        fail(was_first ? say(_("\"%s\" is not an archive that can be read, or it is damaged."), shown_)
                       : say(_("\"%s\" is damaged."), shown_));
    }
    if ((archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
        decode_name(current_);
    // The raw format knows nothing about the file, so its entry is made up from the compressed
    // one: "notes.txt.gz" gives a regular file "notes.txt", mode 0644, with the time of the .gz.
    if (raw_) {
        archive_entry_copy_pathname(current_, unpacked_name(shown_).c_str());
        archive_entry_set_filetype(current_, AE_IFREG);
        archive_entry_set_perm(current_, 0644);
        archive_entry_set_mtime(current_, st_.st_mtim.tv_sec, st_.st_mtim.tv_nsec);
    }
    return current_;
}

// Names that are valid UTF-8, plain ASCII included, stay untouched. For the others the conversion
// is noted in legacy_names_, which thus stays unset until a name needed it.
void ArchiveInput::decode_name(archive_entry *e)
{
    const char *raw = archive_entry_pathname(e);
    if (raw == nullptr || is_utf8(raw))
        return;
    legacy_names_ = name_encoding_;
    // The qualified name picks the free function; without it the call would find this member.
    archive_entry_copy_pathname(e, zorvik::decode_name(raw, name_encoding_).c_str());
}

// The data belongs to the reader and holds until the next call. Offsets may jump in a sparse file:
// 4096 bytes at 0 followed by a block at 1 MiB leave a hole that the caller must account for.
bool ArchiveInput::read_block(const void **data, size_t *size, int64_t *offset)
{
    if (external_)
        return external_->read_block(data, size, offset);
    job_.check_cancel();
    la_int64_t off = 0;
    int rc = archive_read_data_block(a_.get(), data, size, &off);
    *offset = off;
    if (rc == ARCHIVE_EOF)
        return false;
    if (rc != ARCHIVE_OK) {
        const char *name = current_ ? archive_entry_pathname(current_) : nullptr;
        const std::string entry = name ? name : "";
        const bool encrypted = current_ && archive_entry_is_encrypted(current_);
        check_decodable(encrypted);
        // Applies only if no question could be asked. If the user was asked and declined, fail has
        // the words for it.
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

uint64_t ArchiveInput::position() const
{
    // 7-Zip reads the archive itself and says how far it is.
    if (external_)
        return uint64_t(std::clamp(external_->fraction(), 0.0, 1.0) * double(size()));
    // Filter -1 is the one nearest the file, so this counts compressed bytes, comparable with the
    // file's size. A negative answer means unknown and becomes 0.
    const la_int64_t at = archive_filter_bytes(a_.get(), -1);
    return at <= 0 ? 0 : std::min(uint64_t(at), size());
}

double ArchiveInput::fraction() const
{
    return size() > 0 ? double(position()) / double(size()) : 0.0;
}

// The body may run more than once, each time from the first entry with a new ArchiveInput, so it
// must bear being started again.
void read_archive(const std::string &path, Job &job, const ReadOptions &options,
                  const std::function<void(ArchiveInput &)> &body)
{
    ReadOptions how = options;
    const size_t notes = job.note_count();
    // The step runs after each caught failure that leads to another round, and drops the notes
    // which the abandoned round added.
    for (;; job.forget_notes_after(notes)) {
        try {
            ArchiveInput in(path, job, Accept::archive_or_compressed_file, how);
            body(in);
            return;
        } catch (const NeedsDecoder &lacking) {
            // With 7-Zip already in use another round would change nothing and the loop would not
            // end, so the exception goes to the caller.
            if (how.with_7zip)
                throw;
            // Checked here, before the constructor would do so, because the library's own words
            // about the failure are still at hand.
            if (!sevenzip::find_program())
                throw Failure(with_library_detail(needs_7zip(base_name(path)), lacking.detail.c_str()));
            how.with_7zip = true;
        } catch (const WrongPassword &) {
            how.password_was_wrong = true;
        }
    }
}

} // namespace zorvik
