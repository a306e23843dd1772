// Name conflicts when an archive is made: an archive of the chosen name that exists already, and
// entries added to an archive that holds entries of the same names.
#pragma once

#include <optional>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "zorvik/infra/job.hpp"
#include "zorvik/engine/listing.hpp"

namespace zorvik {

// What the question about a taken name shows of a file or folder on disk.
ConflictSide side_of(const struct stat &st);

// Where the --add dialog's archive is written when `path` is taken: `path` itself (the job answered
// replace, and `*replace` is set), a free numbered name beside it (keep both), or nothing (skip).
// `suffix`: the archive is a set of volumes, named by its first one ("x.7z" + ".001").
std::optional<std::string> archive_for_new(const std::string &path, Job &job, bool *replace,
                                           const std::string &suffix = {});

struct NewEntry {
    std::string name; // as it goes into the archive, parents before their entries
    bool folder;
    ConflictSide side = {}; // what the question shows of it
};

// The name each new entry is written under when added to an archive (`archive_path`) that holds
// `old`; nothing for one the job says to skip. An entry whose old namesake is replaced keeps its
// name; one kept beside it gets a free numbered name, and so does everything under a folder that
// is renamed. Folders of one name are merged without a question.
std::vector<std::optional<std::string>> names_for_added(const std::vector<NewEntry> &added,
                                                        const std::vector<ListedEntry> &old,
                                                        const std::string &archive_path, Job &job);

} // namespace zorvik
