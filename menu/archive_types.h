// The archive types the module recognises, and the classification of one selected file.
#pragma once

#include <glib.h>
#include <libnemo-extension/nemo-file-info.h>

G_BEGIN_DECLS

typedef struct {
    const char *mime_type; // handed to the host's type test; null only in the terminating row
    int compressed;        // 1: a single direct match of this type gets no compress items
    const char *extension; // what file_type points at after a match
} ArchiveType;

enum { ARCHIVE_TYPE_ROWS = 47 };

// 47 rows in testing order, then the terminating row. The order is meaning: the first match wins.
extern const ArchiveType archive_type_table[ARCHIVE_TYPE_ROWS + 1];

typedef struct {
    gboolean matched;
    gboolean compressed;
    gboolean derived;
} MimeMatch;

// Classifies file and records a match in file_type.
MimeMatch get_file_mine_info(NemoFileInfo *file);

G_END_DECLS

namespace zv {

struct Classification {
    MimeMatch match;
    const char *extension; // the matched row's; null when no row matched
};

// The first row whose type the host says the file has; asks the host, touches no process-wide state.
Classification classify(NemoFileInfo *file, bool trace);

} // namespace zv
