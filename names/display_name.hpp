// The short display form of a name, as it appears inside menu labels.
#pragma once

namespace zv {

// New malloc'ed text with every occurrence of pattern replaced; null when allocation fails.
char *replace_all(const char *source, const char *pattern, const char *replacement);
// Byte length of the display prefix of text: whole characters only, and once the text is long
// enough the shortest such prefix of 10 bytes or more (10 to 13).
int prefix_length(const char *text);
// New malloc'ed display form of name: cut when longer than 20 bytes, underscores doubled.
char *short_name(const char *name);

} // namespace zv
