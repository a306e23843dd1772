// Testing an archive: every entry read in full, as an extraction would read it, and nothing
// written anywhere; what is damaged is said entry by entry.
#pragma once

#include <string>
#include <vector>

#include "zorvik/infra/job.hpp"

namespace zorvik {

struct TestReport {
    size_t entries = 0;               // read, the damaged ones included
    std::vector<std::string> damaged; // one message for each damaged entry, and for a damaged rest
};

// Throws Failure when the archive cannot be read at all.
TestReport test_archive(const std::string &path, Job &job);

} // namespace zorvik
