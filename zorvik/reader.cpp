#include "zorvik/reader.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <glib.h>

#include "zorvik/i18n.hpp"
#include "zorvik/messages.hpp"
#include "zorvik/own_fd.hpp"
#include "zorvik/paths.hpp"

namespace zorvik {

namespace {

// Large reads keep the seeking formats (zip, 7z) from re-reading small pieces.
constexpr size_t read_block_size = 128 * 1024;

// Formats, not "all": that would take in mtree, whose entries read their data from any path on
// this machine.
void support_formats(archive *a)
{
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

bool ends_with_nocase(const std::string &s, std::string_view suffix)
{
    return s.size() > suffix.size() &&
        g_ascii_strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

} // namespace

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

ArchiveInput::ArchiveInput(const std::string &path, Job &job, Accept accept)
    : job_(job), accept_(accept), path_(path), shown_(base_name(path))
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
    open(false);
}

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
    archive_read_set_passphrase_callback(a_.get(), this, &ArchiveInput::passphrase);
    if (archive_read_open_filename(a_.get(), path_.c_str(), read_block_size) != ARCHIVE_OK) {
        // A compressed stream that holds no archive: one compressed file, unpacked as such, unless
        // its name says that an archive is inside, which is then damaged.
        if (!raw && accept_ == Accept::archive_or_compressed_file && archive_filter_count(a_.get()) > 1 &&
            !names_an_archive_inside(shown_)) {
            open(true);
            return;
        }
        fail(say(_("\"%s\" cannot be read."), shown_));
    }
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
    const char *detail = a_ ? archive_error_string(a_.get()) : nullptr;
    // Two of the library's answers have words of our own; the others follow ours as they are.
    if (detail != nullptr && std::strstr(detail, "Unrecognized archive format") != nullptr)
        throw Failure(say(_("\"%s\" is not an archive that can be read, or it is damaged."), shown_));
    if (detail != nullptr && std::strstr(detail, "assphrase") != nullptr)
        throw Failure(
            say(_("\"%s\" is protected by a password, and no correct password was given."), shown_));
    throw Failure(with_library_detail(sentence, detail));
}

archive_entry *ArchiveInput::next()
{
    job_.check_cancel();
    int rc = archive_read_next_header(a_.get(), &current_);
    bool was_first = first_;
    first_ = false;
    if (rc == ARCHIVE_EOF) {
        if (was_first && raw_)
            fail(say(_("\"%s\" holds nothing."), shown_));
        return nullptr;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
        fail(was_first ? say(_("\"%s\" is not an archive that can be read, or it is damaged."), shown_)
                       : say(_("\"%s\" is damaged."), shown_));
    if (raw_) {
        archive_entry_copy_pathname(current_, unpacked_name(shown_).c_str());
        archive_entry_set_filetype(current_, AE_IFREG);
        archive_entry_set_perm(current_, 0644);
        archive_entry_set_mtime(current_, st_.st_mtim.tv_sec, st_.st_mtim.tv_nsec);
    }
    return current_;
}

bool ArchiveInput::read_block(const void **data, size_t *size, int64_t *offset)
{
    job_.check_cancel();
    la_int64_t off = 0;
    int rc = archive_read_data_block(a_.get(), data, size, &off);
    *offset = off;
    if (rc == ARCHIVE_EOF)
        return false;
    if (rc != ARCHIVE_OK) {
        const char *name = current_ ? archive_entry_pathname(current_) : nullptr;
        const std::string entry = name ? name : "";
        if (current_ && archive_entry_is_encrypted(current_) && passphrase_asked_ == 0 && !job_.ask_password)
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
    const la_int64_t at = archive_filter_bytes(a_.get(), -1);
    return at <= 0 ? 0 : std::min(uint64_t(at), size());
}

double ArchiveInput::fraction() const
{
    return size() > 0 ? double(position()) / double(size()) : 0.0;
}

} // namespace zorvik
