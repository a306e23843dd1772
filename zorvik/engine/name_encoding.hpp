// Names in zip archives from systems that wrote them in a code page of their own: a zip entry
// without the UTF-8 flag carries its name in the writer's code page, which Windows takes from its
// language. A name that is valid UTF-8 is taken as UTF-8 whatever the flag says; any other is
// read in the code page of the user's language, or in the one the user picks.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zorvik {

struct NameEncoding {
    const char *id;    // as iconv knows it
    const char *label; // the code page with the languages that write it, each in its own words
};

// The code pages that can be picked, the user's language's among them.
std::span<const NameEncoding> name_encodings();

// The code page that Windows in the user's language writes names in: GB18030 for simplified
// Chinese, CP950 for traditional Chinese, CP932 for Japanese, CP949 for Korean, CP866 for
// Russian and Ukrainian, CP437 for every other.
std::string default_name_encoding();
// The same for a language code such as "zh_CN.UTF-8" or "ja".
std::string name_encoding_for_language(std::string_view language);

bool is_utf8(std::string_view text);

// `raw` in UTF-8: itself when it is valid UTF-8, else read in `encoding`; `raw` itself when that
// cannot read it either, so that no name is lost (the messages show its bytes escaped).
std::string decode_name(std::string_view raw, const std::string &encoding);

} // namespace zorvik
