/*
 * Reads an archive's entries in order into records, updating the job's progress after each, and
 * formats a record as one text line.
 */
#include "zorvik/listing.hpp"

#include <cstdio>

#include "zorvik/reader.hpp"

namespace zorvik {

std::vector<ListedEntry> list_archive(const std::string &path, Job &job)
{
    ArchiveInput in(path, job);
    std::vector<ListedEntry> out;
    while (archive_entry *e = in.next()) {
        const char *name = archive_entry_pathname(e);
        ListedEntry l;
        l.path = name ? name : "?";
        // Asked before the file type, because a hard link can carry a regular file's type and
        // would be listed as 'f'.
        if (archive_entry_hardlink(e))
            l.kind = 'h';
        else
            switch (archive_entry_filetype(e)) {
            case AE_IFREG: l.kind = 'f'; break;
            case AE_IFDIR: l.kind = 'd'; break;
            case AE_IFLNK: l.kind = 'l'; break;
            default: l.kind = '?'; break;
            }
        // -1 means unknown and prints as "-", so an empty file still shows 0.
        l.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        l.mtime = archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : 0;
        out.push_back(std::move(l));
        job.set_fraction(in.fraction());
    }
    return out;
}

std::string listing_line(const ListedEntry &entry)
{
    char when[32] = "-";
    if (entry.mtime != 0) {
        struct tm tm;
        localtime_r(&entry.mtime, &tm);
        strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
    }
    char size[32] = "-";
    if (entry.size >= 0)
        std::snprintf(size, sizeof size, "%lld", static_cast<long long>(entry.size));
    char line[96];
    // The path is appended outside the fixed buffer, so its length is not bounded; a size over 12
    // digits widens its column.
    std::snprintf(line, sizeof line, "%12s  %-16s  ", size, when);
    return line + entry.path;
}

} // namespace zorvik
