#include "zorvik/frontends/compress_choices.hpp"

#include <cerrno>
#include <cstdio>
#include <glib.h>

#include "common/own.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

namespace {

constexpr const char *group = "compress";
constexpr const char *level_names[] = {"fastest", "normal", "smallest"};

using key_file = std::unique_ptr<GKeyFile, zv::releaser<g_key_file_unref>>;

void trace(const std::string &line)
{
    std::fprintf(stderr, "zorvik: %s\n", line.c_str());
}

// A kept value, or nothing when the file has none (or an empty one).
std::optional<std::string> value_of(GKeyFile *file, const char *key)
{
    zv::gstr value(g_key_file_get_string(file, group, key, nullptr));
    if (!value || *value.get() == '\0')
        return std::nullopt;
    return std::string(value.get());
}

} // namespace

std::string compress_choices_path()
{
    zv::gstr path(g_build_filename(g_get_user_config_dir(), "zorvik-standin", "compress.ini", nullptr));
    return path.get();
}

CompressChoices load_compress_choices()
{
    CompressChoices choices;
    const std::string path = compress_choices_path();
    key_file file(g_key_file_new());
    GError *error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
        gerror owned(error);
        if (!g_error_matches(owned.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
            // TRANSLATORS: %1$s is a file of the user's configuration, %2$s why it cannot be read
            trace(say(_("The compress dialog's last choices in \"%1$s\" are left aside: %2$s."), path,
                      owned->message));
        return choices;
    }
    if (auto extension = value_of(file.get(), "format")) {
        for (const WriteFormat *f : add_dialog_formats())
            if (*extension == f->extension)
                choices.extension = *extension;
        if (!choices.extension)
            // TRANSLATORS: %1$s is a file of the user's configuration, %2$s what it names as a type
            trace(say(_("The compress dialog's last choices in \"%1$s\" name a type it does not offer, "
                        "\"%2$s\": it is left aside."),
                      path, *extension));
    }
    if (auto level = value_of(file.get(), "level")) {
        for (int l = 0; l < 3; ++l)
            if (*level == level_names[l])
                choices.level = Level(l);
        if (!choices.level)
            // TRANSLATORS: %1$s is a file of the user's configuration, %2$s what it names as a level
            trace(say(_("The compress dialog's last choices in \"%1$s\" name a level it does not offer, "
                        "\"%2$s\": it is left aside."),
                      path, *level));
    }
    if (auto folder = value_of(file.get(), "folder"); folder && g_path_is_absolute(folder->c_str()))
        choices.folder = *folder;
    return choices;
}

void save_compress_choices(const CompressChoices &choices)
{
    const std::string path = compress_choices_path();
    key_file file(g_key_file_new());
    if (choices.extension)
        g_key_file_set_string(file.get(), group, "format", choices.extension->c_str());
    if (choices.level)
        g_key_file_set_string(file.get(), group, "level", level_names[int(*choices.level)]);
    if (choices.folder)
        g_key_file_set_string(file.get(), group, "folder", choices.folder->c_str());
    GError *error = nullptr;
    zv::gstr dir(g_path_get_dirname(path.c_str()));
    // Written whole to a new file and renamed over the old one (g_file_set_contents).
    if (g_mkdir_with_parents(dir.get(), 0700) != 0 ||
        !g_key_file_save_to_file(file.get(), path.c_str(), &error)) {
        gerror owned(error);
        // TRANSLATORS: %1$s is a file of the user's configuration, %2$s why it cannot be written
        trace(say(_("The compress dialog's choices cannot be kept in \"%1$s\": %2$s."), path,
                  owned ? owned->message : g_strerror(errno)));
    }
}

} // namespace zorvik
