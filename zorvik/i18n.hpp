// The stand-in's words go through its own text domain: it must never claim the module's, nor the
// catalogues of a real archive manager that may be installed beside it.
#pragma once

#include <libintl.h>

#include "zorvik/config.h"

#define _(s) dgettext(ZORVIK_TEXT_DOMAIN, s)
#define N_(s) s

#include <string>

namespace zorvik {

// A translated sentence with its "%s" replaced by `text`. Not printf: a catalogue's mistake (a
// "%d" or "%n" for "%s") must not read or write memory, only show a wrong sentence.
inline std::string with_text(const char *sentence, const std::string &text)
{
    std::string out = sentence;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, text);
    return out;
}

} // namespace zorvik
