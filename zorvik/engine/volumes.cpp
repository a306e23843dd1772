#include "zorvik/engine/volumes.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/own_fd.hpp"
#include "zorvik/infra/paths.hpp"

namespace zorvik {

namespace {

enum class Kind { none, numbered, rar_parts, rar_old, zip_spanned };

// How the names of a set are made: from the part that all of them share and the volume's place.
struct Scheme {
    Kind kind = Kind::none;
    std::string stem;   // "x" of "x.part2.rar", "x.7z" of "x.7z.002"
    size_t width = 0;   // digits of the number, as the picked volume writes it
    bool upper = false; // "X.R00": names made for the message keep the letter case
};

bool all_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool same_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool has_upper(std::string_view s)
{
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

std::string padded(size_t n, size_t width)
{
    std::string digits = std::to_string(n);
    return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
}

std::string cased(std::string text, bool upper)
{
    if (upper)
        for (char &c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The scheme of a name and the volume's place in it (from 0), or Kind::none.
std::pair<Scheme, size_t> parse(const std::string &name)
{
    Scheme s;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {s, 0};
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    const std::string stem = name.substr(0, dot);
    s.upper = has_upper(ext);
    // "x.part2.rar"
    if (same_nocase(ext, "rar")) {
        const size_t part = stem.rfind('.');
        if (part != std::string::npos && stem.size() - part > 5 &&
            same_nocase(stem.substr(part + 1, 4), "part") &&
            all_digits(std::string_view(stem).substr(part + 5))) {
            const std::string digits = stem.substr(part + 5);
            const size_t n = std::stoul(digits);
            if (n > 0) {
                s.kind = Kind::rar_parts;
                s.stem = stem.substr(0, part);
                s.width = digits.size();
                return {s, n - 1};
            }
        }
        s.kind = Kind::rar_old;
        s.stem = stem;
        s.width = 2;
        return {s, 0};
    }
    // "x.r00" … "x.r99", "x.s00" …
    if (ext.size() == 3 && (ext[0] == 'r' || ext[0] == 'R' || ext[0] == 's' || ext[0] == 'S') &&
        all_digits(ext.substr(1))) {
        s.kind = Kind::rar_old;
        s.stem = stem;
        s.width = 2;
        const size_t hundreds = size_t(std::tolower(ext[0]) - 'r');
        return {s, 1 + hundreds * 100 + std::stoul(std::string(ext.substr(1)))};
    }
    // "x.z01" … and "x.zip", the last
    if (same_nocase(ext, "zip") ||
        (ext.size() >= 3 && (ext[0] == 'z' || ext[0] == 'Z') && all_digits(ext.substr(1)))) {
        s.kind = Kind::zip_spanned;
        s.stem = stem;
        s.width = 2;
        return {s, same_nocase(ext, "zip") ? size_t(-1) : std::stoul(std::string(ext.substr(1))) - 1};
    }
    // "x.7z.001"
    if (ext.size() >= 3 && all_digits(ext) && stem.find('.') != std::string::npos) {
        const size_t n = std::stoul(std::string(ext));
        if (n > 0) {
            s.kind = Kind::numbered;
            s.stem = stem;
            s.width = ext.size();
            return {s, n - 1};
        }
    }
    return {Scheme{}, 0};
}

// The name of the volume at `index` (from 0); for spanned zip the numbered ones only.
std::string volume_name(const Scheme &s, size_t index)
{
    switch (s.kind) {
    case Kind::numbered: return s.stem + "." + padded(index + 1, s.width);
    case Kind::rar_parts:
        return s.stem + cased(".part", s.upper) + padded(index + 1, s.width) + cased(".rar", s.upper);
    case Kind::rar_old:
        if (index == 0)
            return s.stem + cased(".rar", s.upper);
        return s.stem + "." + cased(std::string(1, char('r' + (index - 1) / 100)), s.upper) +
            padded((index - 1) % 100, 2);
    case Kind::zip_spanned: return s.stem + cased(".z", s.upper) + padded(index + 1, s.width);
    case Kind::none: break;
    }
    return {};
}

// The places of the volumes of `s` that lie in `folder` (for spanned zip the numbered ones), by
// the names that the folder really holds.
std::map<size_t, std::string> volumes_in(const std::string &folder, const Scheme &s)
{
    std::map<size_t, std::string> found;
    unique_fd fd = adopt_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return found;
    for (const std::string &name : folder_names(fd_of(fd))) {
        if (name.compare(0, s.stem.size(), s.stem) != 0)
            continue;
        auto [other, index] = parse(name);
        if (other.kind == s.kind && other.stem == s.stem && index != size_t(-1) &&
            (s.kind != Kind::numbered || other.width == s.width) &&
            (s.kind != Kind::rar_parts || other.width == s.width))
            found.emplace(index, name);
    }
    return found;
}

[[noreturn]] void missing(const std::string &name)
{
    throw Failure(say(_("\"%s\" is missing: it is one of the volumes of this archive, which cannot be read "
                        "without it."),
                      name));
}

bool read_at(const std::string &path, off_t at, void *buf, size_t size)
{
    unique_fd fd = adopt_fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return fd && pread(fd_of(fd), buf, size, at) == ssize_t(size);
}

uint64_t little_endian(const unsigned char *p, size_t bytes)
{
    uint64_t v = 0;
    for (size_t i = bytes; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

off_t size_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A 7z archive says in its first bytes how long it is: a set that is shorter lacks a volume.
bool sevenzip_set_complete(const std::vector<std::string> &paths)
{
    unsigned char head[32];
    static const unsigned char signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (!read_at(paths.front(), 0, head, sizeof head) || std::memcmp(head, signature, sizeof signature) != 0)
        return true; // not 7z: libarchive says what it finds
    const uint64_t length = 32 + little_endian(head + 12, 8) + little_endian(head + 20, 8);
    uint64_t have = 0;
    for (const auto &p : paths)
        have += uint64_t(size_of(p));
    return have >= length;
}

// The number of the disk that holds a zip's end record, which spanned zip gives its last file:
// the set has as many numbered files before it.
size_t spanned_zip_disks(const std::string &last)
{
    const off_t size = size_of(last);
    const size_t tail = size_t(std::min<off_t>(size, 22 + 65535));
    std::string buf(tail, '\0');
    if (tail < 22 || !read_at(last, size - off_t(tail), buf.data(), tail))
        return 0;
    const size_t at = buf.rfind(std::string("PK\x05\x06", 4));
    if (at == std::string::npos || at + 22 > buf.size())
        return 0;
    const size_t disk =
        size_t(little_endian(reinterpret_cast<const unsigned char *>(buf.data()) + at + 4, 2));
    return disk == 0xFFFF ? 0 : disk; // zip64 keeps it elsewhere
}

} // namespace

VolumeSet volume_set(const std::string &path)
{
    const std::string folder = dir_name(path);
    auto [scheme, picked] = parse(base_name(path));
    if (scheme.kind == Kind::none)
        return {{path}, ""};
    auto found = volumes_in(folder, scheme);
    auto in_folder = [&](const std::string &name) {
        return folder == "/" ? "/" + name : folder + "/" + name;
    };

    VolumeSet set;
    if (scheme.kind == Kind::zip_spanned) {
        // "x.zip" alone is an ordinary zip.
        if (found.empty())
            return {{path}, ""};
        const std::string last = scheme.stem + cased(".zip", scheme.upper);
        struct stat st;
        if (stat(in_folder(last).c_str(), &st) != 0)
            missing(last);
        const size_t count = std::max(found.rbegin()->first + 1, spanned_zip_disks(in_folder(last)));
        for (size_t i = 0; i < count; ++i) {
            auto it = found.find(i);
            if (it == found.end())
                missing(volume_name(scheme, i));
            set.paths.push_back(in_folder(it->second));
        }
        set.paths.push_back(in_folder(last));
        set.offsets_per_volume = true;
        return set;
    }
    // "x.rar" alone is an ordinary rar.
    if (scheme.kind == Kind::rar_old && found.size() == 1 && picked == 0)
        return {{path}, ""};
    const size_t count = found.rbegin()->first + 1;
    for (size_t i = 0; i < count; ++i) {
        auto it = found.find(i);
        if (it == found.end())
            missing(volume_name(scheme, i));
        set.paths.push_back(in_folder(it->second));
    }
    set.next = volume_name(scheme, count);
    if (scheme.kind == Kind::numbered && !sevenzip_set_complete(set.paths))
        missing(set.next);
    return set;
}

std::string set_name(const std::string &name)
{
    auto [scheme, index] = parse(name);
    switch (scheme.kind) {
    case Kind::numbered: return scheme.stem;
    case Kind::rar_parts:
    case Kind::rar_old: return scheme.stem + cased(".rar", scheme.upper);
    case Kind::zip_spanned: return scheme.stem + cased(".zip", scheme.upper);
    case Kind::none: break;
    }
    return name;
}

} // namespace zorvik
