#include "actions/commands.hpp"

#include <cstring>
#include <string_view>

#include <libnemo-extension/nemo-file-info.h>

#include "common/own.hpp"

namespace zv {
namespace {

// The three "add to a named archive" actions differ only in the archive's extension and in the
// spacing around each piece; the archive manager has always been started with exactly these bytes.
struct AddToFormat {
    const char *extension;
    const char *before_file;   // before the first file
    const char *between_files; // after one file and before the next
    const char *before_option; // after the last file, before "--add-to"
    const char *before_target;
    const char *tail;
};

constexpr AddToFormat add_7z_format{".7z", " ", "    ", "     ", "   ", ""};
constexpr AddToFormat add_rar_format{".rar", " ", "   ", "   ", "  ", ""};
constexpr AddToFormat add_zip_format{".zip", " ", "   ", "    ", "  ", " "};

NemoFileInfo *file_at(GList *link)
{
    return NEMO_FILE_INFO(link->data);
}

// An empty text stands in for a URI the host cannot give, so that the argument keeps its place.
gstr uri_of(NemoFileInfo *file)
{
    char *uri = nemo_file_info_get_uri(file);
    return gstr(uri != nullptr ? uri : g_strdup(""));
}

// The folder part of a URI. Cutting at the last slash also eats the slashes of the URI's own head
// when there is no folder left between them: "file:///report.txt" would give "file:", which names
// nothing. The head ("file:///", "sftp://host/") is then the folder.
gstr folder_of_uri(const char *uri)
{
    gstr dir(g_path_get_dirname(uri));
    const char *authority = std::strstr(uri, "://");
    if (authority == nullptr)
        return dir;
    const char *path = std::strchr(authority + 3, '/');
    const size_t head = path != nullptr ? size_t(path - uri) + 1 : std::strlen(uri) + 1;
    if (std::strlen(dir.get()) >= head)
        return dir;
    if (path != nullptr)
        return gstr(g_strndup(uri, head));
    return gstr(g_strconcat(uri, "/", nullptr));
}

// A file name as one path segment of a file URI, escaped exactly as g_filename_to_uri escapes it:
// "50%off" must not read as an escape, "a%20b" must not come back as "a b".
gstr uri_segment(const char *name)
{
    gstr path(g_strconcat("/", name, nullptr));
    gstr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
    constexpr std::string_view root = "file:///";
    if (uri == nullptr || !g_str_has_prefix(uri.get(), root.data()))
        return gstr(g_strdup(name));
    return gstr(g_strdup(uri.get() + root.size()));
}

// The escaped name of the folder holding file, or null when there is none to name an archive after
// (the root, whose name "/" is no folder name, or a host that knows no parent).
gstr parent_segment(NemoFileInfo *file)
{
    gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(file));
    if (parent == nullptr)
        return {};
    gstr name(nemo_file_info_get_name(parent.get()));
    if (name == nullptr || name.get()[0] == '\0' || std::strchr(name.get(), '/') != nullptr)
        return {};
    return uri_segment(name.get());
}

// The URI of the folder holding file. The root has none (Nemo answers an empty text); its own
// folder part stands in, so that a destination stays a URI.
gstr parent_uri_of(NemoFileInfo *file, const char *uri)
{
    gstr parent(nemo_file_info_get_parent_uri(file));
    if (parent != nullptr && parent.get()[0] != '\0')
        return parent;
    return folder_of_uri(uri);
}

// Both extract actions put their archives beside the first one.
gstr first_parent_uri(GList *files)
{
    gstr first_uri = uri_of(file_at(files));
    return parent_uri_of(file_at(files), first_uri.get());
}

// One file: the archive sits beside it, named after the whole name ("report.txt.zip"). Several:
// inside the first file's folder, named after that folder ("docs/docs.zip").
gstr archive_target(GList *files, const char *first_uri, const char *extension)
{
    if (files->next != nullptr) {
        gstr name = parent_segment(file_at(files));
        if (name != nullptr) {
            gstr dir = folder_of_uri(first_uri);
            const char *slash = g_str_has_suffix(dir.get(), "/") ? "" : "/";
            return gstr(g_strconcat(dir.get(), slash, name.get(), extension, nullptr));
        }
    }
    return gstr(g_strconcat(first_uri, extension, nullptr));
}

std::optional<Command> add_to_command(GList *files, const AddToFormat &format)
{
    if (files == nullptr)
        return std::nullopt;
    Command command("zorvik");
    gstr first_uri = uri_of(file_at(files));
    // The spaces after a file belong to the text before the next argument.
    const char *before = format.before_file;
    for (GList *link = files; link != nullptr; link = link->next) {
        gstr uri = uri_of(file_at(link));
        command.add_quoted(before, "", uri.get());
        before = format.between_files;
    }
    gstr target = archive_target(files, first_uri.get(), format.extension);
    command.add_literal(format.before_option, "--add-to");
    command.add_quoted(format.before_target, "", target.get());
    command.set_tail(format.tail);
    return command;
}

// Every archive is followed by the option; only the last one carries the destination.
Command extract_to_command(GList *files, const char *before_file, const char *before_option,
                           const char *destination)
{
    Command command("zorvik");
    for (GList *link = files; link != nullptr; link = link->next) {
        gstr uri = uri_of(file_at(link));
        command.add_quoted(before_file, "", uri.get());
        if (link->next != nullptr)
            command.add_literal(before_option, "--extract-to=");
        else
            command.add_quoted(before_option, "--extract-to=", destination);
    }
    return command;
}

} // namespace

std::optional<Command> add_7z_command(GList *files, const char *)
{
    return add_to_command(files, add_7z_format);
}

std::optional<Command> add_rar_command(GList *files, const char *)
{
    return add_to_command(files, add_rar_format);
}

std::optional<Command> add_zip_command(GList *files, const char *)
{
    return add_to_command(files, add_zip_format);
}

std::optional<Command> add_normal_command(GList *files, const char *)
{
    if (files == nullptr)
        return std::nullopt;
    Command command("zorvik");
    gstr first_uri = uri_of(file_at(files));
    gstr dir = folder_of_uri(first_uri.get());
    command.add_quoted(" ", "--default-dir=", dir.get());
    command.add_literal(" ", "--add");
    for (GList *link = files; link != nullptr; link = link->next) {
        gstr uri = uri_of(file_at(link));
        command.add_quoted(" ", "", uri.get());
    }
    return command;
}

std::optional<Command> extract_open_command(GList *files, const char *)
{
    if (files == nullptr)
        return std::nullopt;
    Command command("zorvik");
    gstr uri = uri_of(file_at(files));
    command.add_quoted("  ", "", uri.get());
    return command;
}

std::optional<Command> extract_name_command(GList *files, const char *x)
{
    if (files == nullptr)
        return std::nullopt;
    gstr parent = first_parent_uri(files);
    // Without a name the destination is the parent and its slash.
    gstr name(x != nullptr ? uri_segment(x).release() : nullptr);
    gstr destination(g_strconcat(parent.get(), "/", name.get(), nullptr));
    return extract_to_command(files, "  ", "   ", destination.get());
}

// The folder that holds the first archive, whatever the extraction name: the archive manager
// makes a folder of its own where the archive's entries would lie loose.
std::optional<Command> extract_current_command(GList *files, const char *)
{
    if (files == nullptr)
        return std::nullopt;
    gstr parent = first_parent_uri(files);
    return extract_to_command(files, " ", "  ", parent.get());
}

} // namespace zv
