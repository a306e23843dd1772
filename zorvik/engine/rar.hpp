// .rar archives: libarchive cannot write them, the rar tool at /usr/bin/rar can.
#pragma once

#include <string>
#include <vector>

#include "zorvik/infra/job.hpp"

namespace zorvik {

extern const char rar_tool_path[];

// As add_to_archive, through the rar tool at its compression level `level` (its -m switch); a
// clear Failure when the tool is not installed.
void add_with_rar_tool(const std::vector<std::string> &inputs, const std::string &archive_path, Job &job,
                       int level = 3);

} // namespace zorvik
