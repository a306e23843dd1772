/*
 * Reads an archive's entries into a list, formats one as a line of text, and tells whether a name
 * falls under a selection. list_archive gives read_archive a callback, which fills one vector
 * through list_entries. A size of -1 or a time of 0 stands for what the archive leaves unsaid, and
 * listing_line prints either as "-".
 */
#include "zorvik/engine/listing.hpp"

#include <algorithm>
#include <cstdio>

#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/paths.hpp"
#include "zorvik/engine/reader.hpp"

namespace zorvik {

namespace {

void list_entries(ArchiveInput &in, std::vector<ListedEntry> &out, Job &job, bool shows_progress)
{
    // The position moves with every next(), so it is still right for a nameless entry that follows
    // named ones.
    for (long position = 1; archive_entry *e = in.next(); ++position) {
        const char *name = archive_entry_pathname(e);
        ListedEntry l;
        if (name) {
            l.path = name;
        } else if (const std::string bytes = in.unreadable_name(position, e); !bytes.empty()) {
            // TRANSLATORS: listed in place of an entry's name: %1$d is where it is in the archive (1 for
            // the first), %2$s its name, with the bytes that are not UTF-8 written as \xNN
            l.path = say(_("(entry %1$d, whose name \"%2$s\" is not valid UTF-8)"), position, bytes);
        } else {
            // TRANSLATORS: where an entry is in the archive (1 for the first), listed in place of its name
            l.path = say(_("(entry %d, whose name cannot be read)"), position);
        }
        // Asked before the file type: a hard link would otherwise be listed under whatever type
        // its entry carries.
        if (archive_entry_hardlink(e))
            l.kind = EntryKind::hard_link;
        else
            switch (archive_entry_filetype(e)) {
            case AE_IFREG: l.kind = EntryKind::file; break;
            case AE_IFDIR: l.kind = EntryKind::folder; break;
            case AE_IFLNK: l.kind = EntryKind::symlink; break;
            default: l.kind = EntryKind::other; break;
            }
        l.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        l.mtime = archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : 0;
        out.push_back(std::move(l));
        if (shows_progress)
            job.set_fraction(in.fraction());
    }
}

} // namespace

std::vector<ListedEntry> list_archive(const std::string &path, Job &job)
{
    return list_archive(path, job, ReadOptions{});
}

std::vector<ListedEntry> list_archive(const std::string &path, Job &job, const ReadOptions &options,
                                      std::string *legacy_names, bool shows_progress)
{
    std::vector<ListedEntry> out;
    read_archive(path, job, options, [&](ArchiveInput &in) {
        // If the callback runs again, the entries of the earlier run must not be listed twice.
        out.clear();
        list_entries(in, out, job, shows_progress);
        if (legacy_names)
            *legacy_names = in.legacy_names();
    });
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
    // Each field holds at most 31 characters, so with the four spaces the line fits its buffer;
    // the path is added outside it and is never cut.
    std::snprintf(line, sizeof line, "%12s  %-16s  ", size, when);
    return line + entry.path;
}

bool in_selection(const std::vector<std::string> &selection, std::string_view entry_name)
{
    if (selection.empty())
        return true;
    const auto parts = entry_parts(entry_name);
    // Whole parts are compared from the start, so "d" holds "d/x" but not "dx/y". The sizes are
    // compared first because std::equal does not check where the entry's parts end.
    for (const auto &s : selection) {
        const auto chosen = entry_parts(s);
        // A selection that names nothing ("./") would otherwise hold everything.
        if (!chosen.empty() && chosen.size() <= parts.size() &&
            std::equal(chosen.begin(), chosen.end(), parts.begin()))
            return true;
    }
    return false;
}

} // namespace zorvik
