// The pieces every message of the stand-in is made of: the one way a name, a number or a reason
// goes into a translated sentence, and the one sentence for "this cannot be done to that, because".
#pragma once

#include <array>
#include <concepts>
#include <span>
#include <string>
#include <string_view>

namespace zorvik {

// `text` with the characters that would move a terminal's cursor, change its colours or break
// the line (control characters, bytes that are not UTF-8) written as \n, \x1b and the like.
std::string printable(std::string_view text);
// printable(text) in double quotes, for what is written without a sentence around it.
std::string quoted(std::string_view text);

// A translated sentence with its placeholders filled in: each "%s" or "%d" takes the next value,
// "%1$s" or "%2$d" the one it numbers (a language may need another order), "%%" is a percent sign.
// The quotes around a name are the sentence's own, so that each language uses its own:
//     say(_("\"%s\" cannot be read: %s."), name, g_strerror(errno))
// Not printf: a catalogue's mistake (a "%n", a missing value) shows a wrong sentence and reads
// nothing. Every value is made printable(): a name must not drive the terminal it is shown on.
std::string say_values(const char *sentence, std::span<const std::string> values);

namespace detail {
inline std::string say_text(std::string_view value)
{
    return std::string(value);
}
template <std::integral Number>
    requires(!std::same_as<Number, bool> && !std::same_as<Number, char>)
std::string say_text(Number value)
{
    return std::to_string(value);
}
} // namespace detail

template <class... Values>
std::string say(const char *sentence, const Values &...values)
{
    const std::array<std::string, sizeof...(Values)> texts{detail::say_text(values)...};
    return say_values(sentence, texts);
}

// What could not be done to a file or folder.
enum class Cannot { open, read, write, create, add, use, put_in_place, remove, change };

// "\"name\" cannot be written: No space left on device." in the user's language.
std::string cannot(Cannot what, std::string_view name, int err);
// The same for a folder: "The folder \"name\" cannot be read: ...".
std::string folder_cannot(Cannot what, std::string_view name, int err);

// A translated sentence followed, set apart, by the archive library's own words about the same
// failure, which are English: they help whoever reads them to a search engine or a bug report,
// but never stand alone. Gives `sentence` as it is when `detail` is empty.
std::string with_library_detail(const std::string &sentence, const char *detail);

} // namespace zorvik
