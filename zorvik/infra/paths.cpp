#include "zorvik/infra/paths.hpp"

#include <gio/gio.h>

#include <cstring>

#include "common/own.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik {

std::string local_path(const std::string &uri_or_path)
{
    if (uri_or_path.empty())
        throw Failure(_("An empty name was given instead of a file."));
    // A URI has a scheme and "//" after it ("file:///home/..."); "notes:2024.txt" is a file
    // name, as a shell user means it.
    const char *scheme = g_uri_peek_scheme(uri_or_path.c_str()); // interned, not to be freed
    const bool is_uri = scheme &&
        (std::strcmp(scheme, "file") == 0 || uri_or_path.compare(std::strlen(scheme), 3, "://") == 0);
    zv::gobj<GFile> file(is_uri ? g_file_new_for_uri(uri_or_path.c_str())
                             : uri_or_path.front() == '/'
                             ? g_file_new_for_path(uri_or_path.c_str())
                             : g_file_new_for_commandline_arg(("./" + uri_or_path).c_str()));
    zv::gstr path(g_file_get_path(file.get()));
    if (!path)
        throw Failure(say(_("\"%s\" is not a file on this computer."), uri_or_path));
    return path.get();
}

std::vector<std::string_view> split_path(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> entry_parts(std::string_view entry_name)
{
    std::vector<std::string> parts;
    for (std::string_view part : split_path(entry_name))
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
    return parts;
}

std::string join_names(const std::vector<std::string> &names, size_t count)
{
    std::string out;
    for (size_t i = 0; i < names.size() && i < count; ++i) {
        if (i)
            out += '/';
        out += names[i];
    }
    return out;
}

EntryPath sanitize_entry_path(std::string_view name)
{
    EntryPath result;
    if (!name.empty() && name.front() == '/') {
        // TRANSLATORS: why an entry was left out, after "... was not extracted: "
        result.refusal = _("it has an absolute path");
        return result;
    }
    for (std::string_view part : split_path(name)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            result.parts.clear();
            // TRANSLATORS: why an entry was left out, after "... was not extracted: "
            result.refusal = _("its path climbs out with \"..\"");
            return result;
        }
        result.parts.emplace_back(part);
    }
    return result;
}

std::optional<std::string> link_refusal(size_t depth, std::string_view target)
{
    if (target.empty())
        // TRANSLATORS: why an entry was left out, after "... was not extracted: "
        return std::string(_("it is a link to nothing"));
    if (target.front() == '/')
        // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the link's target
        return say(_("it is a link to the absolute path %s"), target);
    bool descended = false;
    for (std::string_view part : split_path(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (descended)
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the link's target
                return say(_("it is a link that climbs back out (%s)"), target);
            if (depth == 0)
                // TRANSLATORS: why an entry was left out, after "... was not extracted: "; the link's target
                return say(_("it is a link out of the destination (%s)"), target);
            --depth;
        } else {
            descended = true;
        }
    }
    return std::nullopt;
}

std::string numbered_name(std::string_view name, int n, bool is_folder)
{
    size_t split_at = name.size();
    if (!is_folder) {
        size_t dot = name.rfind('.');
        // A leading dot makes a hidden name, not an extension.
        if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
            split_at = dot;
            size_t tar = name.rfind(".tar.", dot);
            if (tar != std::string_view::npos && tar > 0 && tar + 4 == dot)
                split_at = tar;
        }
    }
    std::string result(name.substr(0, split_at));
    result += " (" + std::to_string(n) + ")";
    result += name.substr(split_at);
    return result;
}

bool ends_with_nocase(std::string_view name, std::string_view suffix)
{
    return name.size() > suffix.size() &&
        g_ascii_strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

std::string base_name(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string dir_name(std::string_view path)
{
    zv::gstr dir(g_path_get_dirname(std::string(path).c_str()));
    return dir.get();
}

std::string normalized_entry_name(std::string_view name)
{
    return join_names(entry_parts(name));
}

std::string retarget(size_t depth, const std::string &target,
                     const std::function<std::string(const std::string &, bool)> &rename)
{
    std::vector<std::string> parts;
    for (std::string_view part : split_path(target))
        parts.emplace_back(part);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == ".")
            continue;
        if (parts[i] == "..") {
            if (depth == 0)
                return target; // refused when it was extracted; never made
            --depth;
            continue;
        }
        if (depth > 0)
            return target;
        bool more = false;
        for (size_t j = i + 1; j < parts.size(); ++j)
            more = more || (!parts[j].empty() && parts[j] != ".");
        const std::string mapped = rename(parts[i], more);
        if (mapped == parts[i])
            return target;
        parts[i] = mapped;
        return join_names(parts);
    }
    return target;
}

} // namespace zorvik
