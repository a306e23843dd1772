// The desktop notification at the end of a long job. Sent to the notification server directly
// (org.freedesktop.Notifications): an application notification would need a registered
// application that stays on the bus, and the job's process ends with the job.
#include <gio/gio.h>

#include "common/own.hpp"
#include "zorvik/frontends/frontend_gtk.hpp"
#include "zorvik/infra/i18n.hpp"
#include "zorvik/infra/messages.hpp"

namespace zorvik::gtk {

namespace {

constexpr const char *notifications = "org.freedesktop.Notifications";
constexpr const char *open_action = "open-folder";
// How long the process waits for the action before it ends, leaving the notice to the server.
constexpr guint wait_for_action_ms = 20000;
constexpr int shown_ms = 10000;

struct Waiting {
    GMainLoop *loop;
    guint32 id = 0;
    bool open = false;
    bool timed_out = false;
};

void on_signal(GDBusConnection *, const char *, const char *, const char *, const char *name,
               GVariant *params, gpointer data)
{
    auto *w = static_cast<Waiting *>(data);
    guint32 id = 0;
    if (g_strcmp0(name, "ActionInvoked") == 0) {
        const char *action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        if (id == w->id && g_strcmp0(action, open_action) == 0)
            w->open = true;
    } else if (g_strcmp0(name, "NotificationClosed") == 0) {
        guint32 reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
    }
    if (id == w->id)
        g_main_loop_quit(w->loop);
}

gboolean on_timeout(gpointer data)
{
    auto *w = static_cast<Waiting *>(data);
    w->timed_out = true;
    g_main_loop_quit(w->loop);
    return G_SOURCE_REMOVE;
}

// The file manager shows the folder; any program that opens folders will do when none answers.
void show_folder(GDBusConnection *bus, const std::string &folder)
{
    zv::gobj<GFile> file(g_file_new_for_path(folder.c_str()));
    zv::gstr uri(g_file_get_uri(file.get()));
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri.get());
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowFolders", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return;
    }
    g_clear_error(&error);
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
        // TRANSLATORS: the first %s is a folder, the second the reason, from the desktop.
        const char *sentence = _("The folder \"%s\" cannot be shown: %s.");
        g_printerr("zorvik: %s\n", say(sentence, folder, error->message).c_str());
        g_clear_error(&error);
    }
}

} // namespace

void notify_finished(const std::string &made, const std::string &folder)
{
    GError *error = nullptr;
    zv::gobj<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        g_clear_error(&error);
        return; // no session: the windows said it already
    }
    Waiting w;
    w.loop = g_main_loop_new(nullptr, FALSE);
    const guint sub = g_dbus_connection_signal_subscribe(bus.get(), notifications, notifications, nullptr,
                                                         "/org/freedesktop/Notifications", nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &w, nullptr);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", open_action);
    // TRANSLATORS: a button of the notification of a finished job: shows the folder in the file manager
    g_variant_builder_add(&actions, "s", _("Open the folder"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("zorvik"));
    GVariant *reply = g_dbus_connection_call_sync(
        bus.get(), notifications, "/org/freedesktop/Notifications", notifications, "Notify",
        g_variant_new("(susssasa{sv}i)", "zorvik", guint32(0), "package-x-generic", made.c_str(),
                      // TRANSLATORS: under the notification of a finished job; %s is the folder
                      say(_("In %s"), folder).c_str(), &actions, &hints, shown_ms),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &w.id);
        g_variant_unref(reply);
        const guint timer = g_timeout_add(wait_for_action_ms, on_timeout, &w);
        g_main_loop_run(w.loop);
        if (!w.timed_out)
            g_source_remove(timer);
        if (w.open)
            show_folder(bus.get(), folder);
    } else {
        g_clear_error(&error); // no notification server: nothing to say it with
    }
    g_dbus_connection_signal_unsubscribe(bus.get(), sub);
    g_main_loop_unref(w.loop);
}

} // namespace zorvik::gtk
