// The archive types the module recognises, and the classification of the selected files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include <glib.h>
#include <libnemo-extension/nemo-file-info.h>

namespace zv {

struct ArchiveType {
    const char *mime_type; // handed to the host's type test; null only in the terminating row
    int compressed;        // 1: a single direct match of this type gets no compress items
    const char *extension; // what file_type points at after a match
};

inline constexpr std::size_t archive_type_rows = 49;

// The rows in testing order, then the terminating row. The order is meaning: the first match wins.
extern const ArchiveType archive_type_table[archive_type_rows + 1];

struct MimeMatch {
    bool matched;
    bool compressed;
    bool derived; // the file's own type is another known type than the matched row's
};

struct Classification {
    MimeMatch match;
    const char *extension; // the matched row's; null when no row matched
};

// The first row whose type the host says the file has, the file's own MIME type being own_mime
// (null: the host knows none). Asks the host, writes nothing, touches no process-wide state.
Classification classify(NemoFileInfo *file, const char *own_mime);

// Classifies the files of one menu. Nemo's type test answers from a file's MIME type alone, so
// each distinct type is walked through the table once and its answer serves every file of it.
class TypeClassifier {
public:
    Classification of(NemoFileInfo *file);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, Classification, Hash, std::equal_to<>> known_;
};

} // namespace zv
