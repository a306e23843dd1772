// Names: where a command-line argument points on disk, which archive entry names may be written,
// which link targets stay inside the destination, and how a conflicting name is numbered.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The local path of a file:// URI or of a plain path (relative ones against the working folder).
// Throws Failure for a location that is not on this machine's file system.
std::string local_path(const std::string &uri_or_path);

// The components of an entry's name inside the destination, or why it may not be written there.
// "." and empty components are dropped; an entry that names the destination itself gives no parts.
struct EntryPath {
    std::vector<std::string> parts;
    std::string refusal; // empty when the name may be written
};
EntryPath sanitize_entry_path(std::string_view name);

// Why a symbolic link at `depth` folders below the destination, pointing at `target`, would lead
// out of it; nothing when it stays inside. Only targets that first climb and then descend are
// accepted, so that no folder reached through another link can be climbed out of.
std::optional<std::string> link_refusal(size_t depth, std::string_view target);

// "report.txt" as the n-th copy: "report (2).txt"; folders and names without an extension get the
// number at the end; ".tar.gz" and the like count as one extension.
std::string numbered_name(std::string_view name, int n, bool is_folder);

// "a//b/./c" as {"a", "", "b", ".", "c"}: every piece between slashes, as written.
std::vector<std::string_view> split_path(std::string_view text);

// The folders and the name of an entry as the archive window shows them: "./a//b/" gives
// {"a", "b"}; "", "." and "/" give nothing. Climbing parts ("..") stay as they are, so that the
// window shows what the archive holds, refused or not.
std::vector<std::string> entry_parts(std::string_view entry_name);

// The first `count` of `names` (all of them by default) with "/" between them.
std::string join_names(const std::vector<std::string> &names, size_t count = size_t(-1));

// Whether `name` is longer than `suffix` and ends with it, ASCII letters of either case alike:
// "PHOTOS.ZIP" ends with ".zip", ".zip" alone does not (a hidden name, not an extension).
bool ends_with_nocase(std::string_view name, std::string_view suffix);

std::string base_name(std::string_view path);
std::string dir_name(std::string_view path);

// An entry's name without leading "./" or "/" and trailing "/", as compared when an archive is
// extended and an entry is replaced.
std::string normalized_entry_name(std::string_view name);

// `target` of a link `depth` folders below the destination, with the top-level name that it
// climbs to and descends into swapped for `rename(name, more)` (`more`: names follow it).
std::string retarget(size_t depth, const std::string &target,
                     const std::function<std::string(const std::string &, bool)> &rename);

} // namespace zorvik
