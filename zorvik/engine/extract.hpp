// Extracting archives into a destination folder without ever writing outside it or over anything.
//
// Not through libarchive's archive_write_disk, which writes where each entry's path leads from the
// working folder: it checks a path for links and then uses the path again, so another program that
// swaps a folder for a link in between sends the data elsewhere; it changes the process's working
// folder for paths longer than PATH_MAX, under the windows' thread; and it writes in place at once.
// Here every folder and file is made through descriptors held open (zorvik/infra/folder_walk.hpp) in a
// hidden folder of its own, recorded (MadeTree), and put in place only when the archive is complete,
// with a question about each taken name (zorvik/engine/staging.hpp).
#pragma once

#include <string>
#include <vector>

#include "zorvik/infra/job.hpp"

namespace zorvik {

struct ExtractItem {
    std::string archive;                // local path
    std::string destination;            // local path; created if missing
    std::vector<std::string> selection; // the entries to extract (see in_selection); empty: all
    // Entries that would lie loose in the destination go into a new folder named after the archive.
    bool own_folder = false;
    // The code page of zip names that are not UTF-8; empty: the user's language's.
    std::string name_encoding = {};
};

struct ExtractOutcome {
    std::vector<std::string> failures; // what went wrong, in order; empty: everything is in place
    bool any_in_place = false;         // something of the run is in place, beside the failures
};

// Extracts every item into a hidden folder of its own, then, once all of them are complete, puts
// them in place, asking the job about names that are taken. An archive that fails until then
// fails the whole run: everything extracted so far is removed, the other archives' included, and
// nothing is put in place. A failure to put one archive in place cannot take back what went before
// it (a replaced file is gone), so the others still go in place. Entries that may not be written
// are left out and noted in the job. A cancel removes everything this run extracted, then throws
// Cancelled.
ExtractOutcome extract_archives(const std::vector<ExtractItem> &items, Job &job);

} // namespace zorvik
