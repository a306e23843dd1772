// The entries of an archive, as the open form shows them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "zorvik/engine/entry_kind.hpp"
#include "zorvik/infra/job.hpp"

namespace zorvik {

struct ListedEntry {
    std::string path;
    EntryKind kind; // file, folder, symlink, hard_link or other (a pipe among them)
    int64_t size;   // -1 when the archive does not say
    time_t mtime;   // 0 when the archive does not say
};

struct ReadOptions;

// `legacy_names`: gets the code page that names which are not UTF-8 were read in, or nothing
// when every name was UTF-8. `shows_progress`: the listing is the job's work, and moves its bar;
// otherwise it is a first look before the work, which must not fill the bar (a question may come
// next).
std::vector<ListedEntry> list_archive(const std::string &path, Job &job, const ReadOptions &options,
                                      std::string *legacy_names = nullptr, bool shows_progress = true);
std::vector<ListedEntry> list_archive(const std::string &path, Job &job);

// "   12345  2024-05-01 10:00  dir/file": one line of the listing without a window.
std::string listing_line(const ListedEntry &entry);

// Whether the entry is one of `selection` or lies inside one of them; an empty selection holds
// every entry. Both sides are compared by their parts, so "./d/" selects "d/x".
bool in_selection(const std::vector<std::string> &selection, std::string_view entry_name);

} // namespace zorvik
