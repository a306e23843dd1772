// Nemo's own handles in the ownership idiom of common/own.hpp. Kept apart so that code which never
// sees Nemo (the stand-in archive manager) needs none of its headers.
#pragma once

#include <libnemo-extension/nemo-file-info.h>

#include "common/own.hpp"

namespace zv {

// A list of file handles holding one reference each (nemo_file_info_list_copy).
using file_list = std::unique_ptr<GList, releaser<nemo_file_info_list_free>>;

} // namespace zv
