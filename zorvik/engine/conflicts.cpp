#include "zorvik/engine/conflicts.hpp"

#include <cerrno>
#include <map>
#include <set>
#include <sys/stat.h>

#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/engine/numbering.hpp"
#include "zorvik/infra/paths.hpp"

namespace zorvik {

ConflictSide side_of(const struct stat &st)
{
    ConflictSide side;
    if (!S_ISDIR(st.st_mode))
        side.size = uint64_t(st.st_size);
    side.mtime = st.st_mtim.tv_sec;
    return side;
}

std::optional<std::string> archive_for_new(const std::string &path, Job &job, bool *replace,
                                           const std::string &suffix)
{
    *replace = false;
    struct stat st;
    if (lstat((path + suffix).c_str(), &st) != 0)
        return path;
    // A folder of that name cannot be replaced by an archive: the archive goes beside it.
    // The new archive is not made yet: the question shows only the one there.
    const Conflict choice = S_ISDIR(st.st_mode)
        ? Conflict::keep_both
        : job.resolve_conflict({path + suffix, false, side_of(st), {}});
    if (choice == Conflict::skip)
        return std::nullopt;
    if (choice == Conflict::replace) {
        *replace = true;
        return path;
    }
    const std::string dir = dir_name(path);
    const std::string name = base_name(path);
    for (int n = 2; n <= 100000; ++n) {
        const std::string numbered = dir + "/" + numbered_name(name, n, false);
        if (lstat((numbered + suffix).c_str(), &st) != 0 && errno == ENOENT)
            return numbered;
    }
    throw Failure(say(_("No free name is left for \"%s\"."), name));
}

namespace {

// The entry's name with its first `from.size()` characters (a folder and its "/") swapped for `to`.
std::string moved(const std::string &name, const std::string &from, const std::string &to)
{
    return to + name.substr(from.size());
}

// The folder among `prefixes` that holds `name`, if any.
const std::pair<const std::string, std::string> *under(const std::map<std::string, std::string> &prefixes,
                                                       const std::string &name)
{
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        auto found = prefixes.find(name.substr(0, slash + 1));
        if (found != prefixes.end())
            return &*found;
    }
    return nullptr;
}

} // namespace

std::vector<std::optional<std::string>> names_for_added(const std::vector<NewEntry> &added,
                                                        const std::vector<ListedEntry> &old,
                                                        const std::string &archive_path, Job &job)
{
    std::map<std::string, bool> old_folder; // old entry name -> is a folder
    std::map<std::string, ConflictSide> old_side;
    std::set<std::string> taken; // every name in the result so far, old or new
    for (const ListedEntry &e : old) {
        const std::string n = normalized_entry_name(e.path);
        old_folder[n] = old_folder[n] || e.kind == EntryKind::folder ||
            (!e.path.empty() && e.path.back() == '/');
        ConflictSide &side = old_side[n];
        if (e.kind == EntryKind::file && e.size >= 0)
            side.size = uint64_t(e.size);
        side.mtime = e.mtime;
        taken.insert(n);
    }
    for (const NewEntry &e : added)
        taken.insert(normalized_entry_name(e.name));

    // Folders renamed ("dir/" -> "dir (2)/") and skipped ("dir/" -> ""), with their "/".
    std::map<std::string, std::string> renamed;
    Numbering numbering;
    std::vector<std::optional<std::string>> result;
    for (const NewEntry &e : added) {
        const std::string name = normalized_entry_name(e.name);
        if (auto *p = under(renamed, name)) {
            if (p->second.empty())
                result.emplace_back();
            else
                result.emplace_back(moved(name, p->first, p->second));
            continue;
        }
        auto old = old_folder.find(name);
        if (old == old_folder.end() || (old->second && e.folder)) {
            result.emplace_back(name);
            continue;
        }
        // An entry cannot stand for a folder of the same name, nor a folder for it: both are kept.
        const Conflict choice = old->second == e.folder
            ? job.resolve_conflict({archive_path + "/" + name, false, old_side[name], e.side})
            : Conflict::keep_both;
        if (choice == Conflict::replace) {
            result.emplace_back(name);
            continue;
        }
        if (choice == Conflict::skip) {
            result.emplace_back();
            if (e.folder)
                renamed[name + "/"] = "";
            continue;
        }
        const std::string parent = name.find('/') == std::string::npos ? "" : dir_name(name);
        const std::string leaf = base_name(name);
        int n = numbering.first(parent, leaf);
        std::string numbered;
        for (;; ++n) {
            numbered = numbered_name(leaf, n, e.folder);
            if (!parent.empty())
                numbered = parent + "/" + numbered;
            if (taken.insert(numbered).second)
                break;
        }
        numbering.taken(parent, leaf, n);
        if (e.folder)
            renamed[name + "/"] = numbered + "/";
        result.emplace_back(numbered);
    }
    return result;
}

} // namespace zorvik
