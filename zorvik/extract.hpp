// Extracting archives into a destination folder without ever writing outside it or over anything.
#pragma once

#include <string>
#include <vector>

#include "zorvik/job.hpp"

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

// Extracts every item in order, then puts them in place, asking the job about names that are
// taken. An archive that fails leaves nothing of itself behind and the others go on; its message
// is returned. Entries that may not be written are left out and noted
// in the job. A cancel removes everything this run extracted, then throws Cancelled.
std::vector<std::string> extract_archives(const std::vector<ExtractItem> &items, Job &job);

} // namespace zorvik
