// libarchive handles in the project's ownership idiom (see common/own.hpp): a std::unique_ptr whose
// deleter is the library's own release function.
#pragma once

#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "common/own.hpp"

namespace zorvik {

using archive_reader = std::unique_ptr<archive, zv::releaser<archive_read_free>>;
using archive_writer = std::unique_ptr<archive, zv::releaser<archive_write_free>>;
using archive_entry_ptr = std::unique_ptr<archive_entry, zv::releaser<archive_entry_free>>;

} // namespace zorvik
