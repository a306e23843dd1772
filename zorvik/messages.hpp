// The pieces every message of the stand-in is made of: a name in quotes that a terminal cannot
// act on, and the one sentence for "this cannot be done to that, because".
#pragma once

#include <string>
#include <string_view>

namespace zorvik {

// `text` with the characters that would move a terminal's cursor, change its colours or break
// the line (control characters, bytes that are not UTF-8) written as \n, \x1b and the like.
std::string printable(std::string_view text);
// printable(text) in double quotes.
std::string quoted(std::string_view text);

// A translated sentence whose one %s is the quoted name: about(_("%s is not a file."), name).
std::string about(const char *sentence, std::string_view name);

// What could not be done to a file or folder.
enum class Cannot { open, read, write, create, add, use, put_in_place, remove, change };

// "\"name\" cannot be written: No space left on device." in the user's language.
std::string cannot(Cannot what, std::string_view name, int err);
// The same for a folder: "The folder \"name\" cannot be read: ...".
std::string folder_cannot(Cannot what, std::string_view name, int err);

} // namespace zorvik
