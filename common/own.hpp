// One ownership idiom for everything the module and the stand-in obtain from GLib and the C library: a
// std::unique_ptr whose deleter is the library's own release function. A release is then a
// scope ending, never a line somebody has to remember on every return path.
#pragma once

#include <cstdlib>
#include <memory>

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

namespace zv {

template <auto Release>
struct releaser {
    template <class T>
    void operator()(T *p) const noexcept
    {
        if (p != nullptr)
            Release(p);
    }
};

struct gstring_releaser {
    void operator()(GString *s) const noexcept
    {
        if (s != nullptr)
            g_string_free(s, TRUE);
    }
};

// Text allocated by GLib (g_strdup, g_shell_quote, nemo_file_info_get_name ...).
using gstr = std::unique_ptr<char, releaser<g_free>>;
// A NULL-terminated array of GLib texts (g_strsplit, gtk_selection_data_get_uris ...).
using gstrv = std::unique_ptr<char *, releaser<g_strfreev>>;
// Text allocated by the C library's malloc (replace, get_file_name_cut).
using cstr = std::unique_ptr<char, releaser<std::free>>;
// A GObject reference (NemoFileInfo, GFile, ...).
template <class T>
using gobj = std::unique_ptr<T, releaser<g_object_unref>>;
// A growable GLib string, released together with its characters.
using gstring = std::unique_ptr<GString, gstring_releaser>;
// An error reported by GLib.
using gerror = std::unique_ptr<GError, releaser<g_error_free>>;
} // namespace zv
