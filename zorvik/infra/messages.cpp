#include "zorvik/infra/messages.hpp"

#include <cstdio>
#include <glib.h>

#include "zorvik/infra/i18n.hpp"

namespace zorvik {

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const char *p = text.data();
    const char *end = p + text.size();
    char buf[16];
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            ++p;
            continue;
        }
        if (c == '\n' || c == '\t' || c == '\r') {
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
            ++p;
            continue;
        }
        if (c >= 0x80) {
            const gunichar u = g_utf8_get_char_validated(p, gssize(end - p));
            if (u != gunichar(-1) && u != gunichar(-2)) {
                const char *next = g_utf8_next_char(p);
                // C1 controls (U+0080 to U+009F) act on terminals as their escape forms do.
                if (u >= 0x80 && u < 0xa0) {
                    std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
                    out += buf;
                } else {
                    out.append(p, size_t(next - p));
                }
                p = next;
                continue;
            }
        }
        std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
        out += buf;
        ++p;
    }
    return out;
}

std::string quoted(std::string_view text)
{
    // Appended, not "\"" + ... + "\"": GCC 12 warns wrongly (-Wrestrict) about that form.
    std::string out(1, '"');
    out += printable(text);
    out += '"';
    return out;
}

std::string say_values(const char *sentence, std::span<const std::string> values)
{
    std::string out;
    size_t next = 0;
    for (const char *p = sentence; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // "%s", "%d", or the numbered "%2$s"; anything else is shown as it stands.
        const char *q = p + 1;
        size_t number = 0;
        while (*q >= '0' && *q <= '9' && number < 100)
            number = number * 10 + size_t(*q++ - '0');
        const bool numbered = number > 0 && *q == '$';
        if (numbered)
            ++q;
        else if (q != p + 1) {
            out += *p;
            continue;
        }
        if (*q != 's' && *q != 'd') {
            out += *p;
            continue;
        }
        const size_t index = numbered ? number - 1 : next++;
        if (index >= values.size()) {
            out.append(p, size_t(q + 1 - p));
        } else {
            out += printable(values[index]);
        }
        p = q;
    }
    return out;
}

namespace {

// Whole sentences, so that each language can order its words as it needs to.
const char *file_sentence(Cannot what)
{
    switch (what) {
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::open: return _("\"%s\" cannot be opened: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::read: return _("\"%s\" cannot be read: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::write: return _("\"%s\" cannot be written: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::create: return _("\"%s\" cannot be created: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::add: return _("\"%s\" cannot be added: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::use: return _("\"%s\" cannot be used: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::put_in_place: return _("\"%s\" cannot be put in place: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::remove: return _("\"%s\" cannot be removed: %s.");
    // TRANSLATORS: a file, then the system's reason ("No space left on device").
    case Cannot::change: return _("\"%s\" cannot be changed: %s.");
    }
    return "\"%s\": %s.";
}

const char *folder_sentence(Cannot what)
{
    switch (what) {
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::open: return _("The folder \"%s\" cannot be opened: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::read: return _("The folder \"%s\" cannot be read: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::write: return _("The folder \"%s\" cannot be written: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::create: return _("The folder \"%s\" cannot be created: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::add: return _("The folder \"%s\" cannot be added: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::use: return _("The folder \"%s\" cannot be used: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::put_in_place: return _("The folder \"%s\" cannot be put in place: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::remove: return _("The folder \"%s\" cannot be removed: %s.");
    // TRANSLATORS: a folder, then the system's reason ("No space left on device").
    case Cannot::change: return _("The folder \"%s\" cannot be changed: %s.");
    }
    return "\"%s\": %s.";
}

} // namespace

std::string cannot(Cannot what, std::string_view name, int err)
{
    return say(file_sentence(what), name, g_strerror(err));
}

std::string folder_cannot(Cannot what, std::string_view name, int err)
{
    return say(folder_sentence(what), name, g_strerror(err));
}

std::string with_library_detail(const std::string &sentence, const char *detail)
{
    // Some of the library's messages end in a line break, which is no part of what they say.
    std::string_view words = detail ? detail : "";
    while (!words.empty() && g_ascii_isspace(words.back()))
        words.remove_suffix(1);
    if (words.empty())
        return sentence;
    // TRANSLATORS: the first %s is a whole sentence of this program, the second the archive
    // library's own words about the same failure, which it has only in English.
    return say(_("%s (The archive library says: %s)"), sentence, words);
}

} // namespace zorvik
