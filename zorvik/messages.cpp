/*
 * Makes the text that messages show to the user. A name is first escaped by printable and put in
 * quotes, then set into a translated sentence that serves as a printf format. The functions for
 * files and for folders differ just in the table their sentence comes from; both tables take the
 * quoted name first and the text of an errno value second. Only names are escaped: the sentences
 * pass through as they are.
 */
#include "zorvik/messages.hpp"

#include <cstdio>
#include <glib.h>

#include "common/own.hpp"
#include "zorvik/i18n.hpp"

namespace zorvik {

// Copies printable ASCII and valid UTF-8 and writes the rest as escapes, so a name holding a line
// break still takes one line.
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
            // The remaining length is passed so that a sequence cut off at the end of the view is
            // reported as -2 and not read past; -1 means an invalid one. Both fall through to the
            // byte escape below.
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
        // Reached by the other control characters, by 0x7f and by a byte that starts no valid
        // sequence. One byte is consumed, so decoding resumes right after it: the bytes ff 61
        // become \xffa.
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

// The sentence is the format, so it must hold exactly one %s; a percent sign in the name is mere
// data.
std::string about(const char *sentence, std::string_view name)
{
    zv::gstr text(g_strdup_printf(sentence, quoted(name).c_str()));
    return text.get();
}

namespace {

// Whole sentences, so that each language can order its words as it needs to.
const char *file_sentence(Cannot what)
{
    switch (what) {
    case Cannot::open: return _("%s cannot be opened: %s.");
    case Cannot::read: return _("%s cannot be read: %s.");
    case Cannot::write: return _("%s cannot be written: %s.");
    case Cannot::create: return _("%s cannot be created: %s.");
    case Cannot::add: return _("%s cannot be added: %s.");
    case Cannot::use: return _("%s cannot be used: %s.");
    case Cannot::put_in_place: return _("%s cannot be put in place: %s.");
    case Cannot::remove: return _("%s cannot be removed: %s.");
    case Cannot::change: return _("%s cannot be changed: %s.");
    }
    // Reached just by a value outside the enumerators; it keeps the two %s that format fills in.
    return "%s: %s.";
}

const char *folder_sentence(Cannot what)
{
    switch (what) {
    case Cannot::open: return _("The folder %s cannot be opened: %s.");
    case Cannot::read: return _("The folder %s cannot be read: %s.");
    case Cannot::write: return _("The folder %s cannot be written: %s.");
    case Cannot::create: return _("The folder %s cannot be created: %s.");
    case Cannot::add: return _("The folder %s cannot be added: %s.");
    case Cannot::use: return _("The folder %s cannot be used: %s.");
    case Cannot::put_in_place: return _("The folder %s cannot be put in place: %s.");
    case Cannot::remove: return _("The folder %s cannot be removed: %s.");
    case Cannot::change: return _("The folder %s cannot be changed: %s.");
    }
    return "%s: %s.";
}

// The error number comes by value, so the allocations here cannot change which reason is shown.
std::string format(const char *sentence, std::string_view name, int err)
{
    zv::gstr text(g_strdup_printf(sentence, quoted(name).c_str(), g_strerror(err)));
    return text.get();
}

} // namespace

std::string cannot(Cannot what, std::string_view name, int err)
{
    return format(file_sentence(what), name, err);
}

std::string folder_cannot(Cannot what, std::string_view name, int err)
{
    return format(folder_sentence(what), name, err);
}

} // namespace zorvik
