#include "zorvik/engine/name_encoding.hpp"

#include <array>
#include <clocale>
#include <glib.h>

#include "common/own.hpp"

namespace zorvik {

namespace {

constexpr std::array<NameEncoding, 9> encodings{{
    {"GB18030", "GB18030 — 简体中文"},
    {"CP950", "CP950 — 繁體中文"},
    {"CP932", "CP932 — 日本語"},
    {"CP949", "CP949 — 한국어"},
    {"CP866", "CP866 — Русский, Українська"},
    {"CP852", "CP852 — Čeština, Polski"},
    {"CP857", "CP857 — Türkçe"},
    {"CP850", "CP850 — Deutsch, Español, Français, Italiano, Nederlands, Português"},
    {"CP437", "CP437 — English"},
}};

bool starts_with(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::span<const NameEncoding> name_encodings()
{
    return encodings;
}

std::string name_encoding_for_language(std::string_view language)
{
    // Traditional Chinese is written in Taiwan, Hong Kong and Macau; "zh" alone is simplified.
    if (starts_with(language, "zh_TW") || starts_with(language, "zh_HK") || starts_with(language, "zh_MO"))
        return "CP950";
    if (starts_with(language, "zh"))
        return "GB18030";
    if (starts_with(language, "ja"))
        return "CP932";
    if (starts_with(language, "ko"))
        return "CP949";
    if (starts_with(language, "ru") || starts_with(language, "uk"))
        return "CP866";
    return "CP437";
}

std::string default_name_encoding()
{
    // The language of the messages as the locale in force gives it, not as the environment asks
    // for it: a language without its locale shows no messages of its own either.
    const char *locale = std::setlocale(LC_MESSAGES, nullptr);
    return name_encoding_for_language(locale ? locale : "C");
}

bool is_utf8(std::string_view text)
{
    return g_utf8_validate(text.data(), gssize(text.size()), nullptr);
}

std::string decode_name(std::string_view raw, const std::string &encoding)
{
    if (is_utf8(raw))
        return std::string(raw);
    gsize written = 0;
    zv::gstr converted(
        g_convert(raw.data(), gssize(raw.size()), "UTF-8", encoding.c_str(), nullptr, &written, nullptr));
    if (!converted)
        return std::string(raw);
    return std::string(converted.get(), written);
}

} // namespace zorvik
