// What the install offer's tests on a real display share: the toplevels shown, a watch on a window
// going away, a catcher for the dialogs that gtk_dialog_run shows, and the fixture that puts a fake
// apt-cache first on PATH and cleans away every window a test leaves.
#pragma once

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "common/own.hpp"
#include "rar_install/offer.hpp"
#include "module/exported.h"
#include "tests/rar_install/main_loop.hpp"

namespace zv::test {

inline std::string agreement_text()
{
    std::array<char, zv::licence_buffer_size> buffer{};
    getlicencestr(buffer.data());
    return buffer.data();
}

inline std::set<GtkWidget *> toplevels()
{
    std::set<GtkWidget *> set;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next)
        set.insert(GTK_WIDGET(l->data));
    g_list_free(list);
    return set;
}

// The toplevels that have appeared since before and are of the given type.
inline std::vector<GtkWidget *> new_toplevels(const std::set<GtkWidget *> &before, GType type)
{
    std::vector<GtkWidget *> found;
    for (GtkWidget *w : toplevels())
        if (before.count(w) == 0 && G_TYPE_CHECK_INSTANCE_TYPE(w, type))
            found.push_back(w);
    return found;
}

inline int button_count(GtkWidget *widget)
{
    if (GTK_IS_BUTTON(widget))
        return 1;
    if (!GTK_IS_CONTAINER(widget))
        return 0;
    int count = 0;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l != nullptr; l = l->next)
        count += button_count(GTK_WIDGET(l->data));
    g_list_free(children);
    return count;
}

// Null once the widget is finalized: how a test sees that a window went away.
struct Watch {
    GtkWidget *widget;
    explicit Watch(GtkWidget *w) : widget(w)
    {
        g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&widget));
    }
    ~Watch()
    {
        if (widget != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&widget));
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    bool gone() const { return widget == nullptr; }
};

inline void write_file(const std::string &path, const std::string &content, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

// Every dialog that gtk_dialog_run shows is handed to inspect from inside the run (that is, from a
// timeout of the nested main loop), then answered with OK unless inspect has ended it otherwise.
// A dialog is forgotten once destroyed, so that a later one at the same address is caught too.
class DialogCatcher {
public:
    explicit DialogCatcher(std::function<void(GtkWidget *)> inspect) : inspect_(std::move(inspect))
    {
        source_ = g_timeout_add(10, poll, this);
    }
    ~DialogCatcher()
    {
        g_source_remove(source_);
        for (auto [dialog, handler] : seen_)
            g_signal_handler_disconnect(dialog, handler);
    }
    DialogCatcher(const DialogCatcher &) = delete;
    DialogCatcher &operator=(const DialogCatcher &) = delete;
    int caught() const { return caught_; }

private:
    static void forget(GtkWidget *dialog, gpointer self_ptr)
    {
        auto *self = static_cast<DialogCatcher *>(self_ptr);
        self->seen_.erase(dialog);
    }

    static gboolean poll(gpointer self_ptr)
    {
        auto *self = static_cast<DialogCatcher *>(self_ptr);
        for (GtkWidget *w : toplevels()) {
            if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_mapped(w) || self->seen_.count(w) != 0)
                continue;
            self->seen_[w] = g_signal_connect(w, "destroy", G_CALLBACK(forget), self);
            ++self->caught_;
            self->inspect_(w);
            // A destroyed toplevel leaves the list; gtk_dialog_run still holds it then.
            if (toplevels().count(w) != 0)
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        }
        return G_SOURCE_CONTINUE;
    }

    std::function<void(GtkWidget *)> inspect_;
    std::map<GtkWidget *, gulong> seen_;
    int caught_ = 0;
    guint source_ = 0;
};

// A private folder, a fake apt-cache first on PATH, and the toplevels left behind cleaned away.
class Offer : public testing::Test {
public:
    std::string gate() const { return dir_ + "/gate"; }
    void open_gate() const { write_file(gate(), "", 0644); }

protected:
    void SetUp() override
    {
        zv::gstr dir(g_dir_make_tmp("zv-rar-offer-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        dir_ = dir.get();
        bin_ = dir_ + "/bin";
        std::filesystem::create_directory(bin_);
        const char *path = g_getenv("PATH");
        old_path_ = path ? path : "";
        baseline_ = toplevels();
    }

    void TearDown() override
    {
        for (GtkWidget *w : toplevels())
            if (baseline_.count(w) == 0)
                gtk_widget_destroy(w);
        while (g_main_context_iteration(nullptr, FALSE)) {}
        g_setenv("PATH", old_path_.c_str(), TRUE);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The fake prints lines only when asked "search all", as the index command asks; gated, it first
    // waits (boundedly) for the gate file and logs whether it opened. Each run notes the shell that
    // runs the index command.
    void fake_apt_cache(const std::string &lines, bool gated = false)
    {
        std::string script = "#!/bin/sh\necho $PPID >>'" + dir_ + "/searches'\n";
        if (gated)
            script += "i=0\n"
                      "while [ ! -e '" +
                gate() +
                "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
                "if [ -e '" +
                gate() + "' ]; then echo opened; else echo timed out; fi >'" + dir_ + "/gate.log'\n";
        script += "[ \"$*\" = 'search all' ] || exit 0\ncat <<'LINES'\n" + lines + "LINES\n";
        write_file(bin_ + "/apt-cache", script, 0755);
        g_setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), TRUE);
    }

    // Only grep is to be found: the index command's apt-cache is missing.
    void no_apt_cache()
    {
        zv::gstr grep(g_find_program_in_path("grep"));
        ASSERT_TRUE(grep);
        std::filesystem::create_symlink(grep.get(), bin_ + "/grep");
        g_setenv("PATH", bin_.c_str(), TRUE);
    }

    void fake_apt_cache_script(const std::string &body)
    {
        write_file(bin_ + "/apt-cache", "#!/bin/sh\n" + body + "\n", 0755);
        g_setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), TRUE);
    }

    // The searches started so far, and how many of them have ended and been answered: the shell of
    // each is reaped, in the same main-loop turn in which its result is handed on.
    int searches_started() const { return int(search_shells().size()); }
    int searches_ended() const
    {
        int ended = 0;
        for (const std::string &pid : search_shells())
            ended += !std::filesystem::exists("/proc/" + pid);
        return ended;
    }

    std::string gate_log() const
    {
        std::ifstream in(dir_ + "/gate.log");
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::vector<std::string> search_shells() const
    {
        std::ifstream in(dir_ + "/searches");
        std::vector<std::string> pids;
        for (std::string line; std::getline(in, line);)
            pids.push_back(line);
        return pids;
    }

    // Off the centred windows: GTK keeps tooltip state for a toplevel under the pointer that
    // outlives it when several of them come and go in one place.
    static void pointer_away()
    {
        GdkDisplay *display = gdk_display_get_default();
        GdkSeat *seat = gdk_display_get_default_seat(display);
        gdk_device_warp(gdk_seat_get_pointer(seat), gdk_display_get_default_screen(display), 1270, 1010);
        gdk_display_flush(display);
    }

    // The agreement windows shown since the test began. Tooltip windows come and go with the
    // pointer: only the offer's own windows count.
    std::vector<GtkWidget *> agreements() const
    {
        std::vector<GtkWidget *> found;
        for (GtkWidget *w : new_toplevels(baseline_, GTK_TYPE_WINDOW))
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), "最终用户许可协议") == 0)
                found.push_back(w);
        return found;
    }

    GtkWidget *only_new(GType type)
    {
        auto found = new_toplevels(baseline_, type);
        return found.size() == 1 ? found.front() : nullptr;
    }

    std::string dir_, bin_, old_path_;
    std::set<GtkWidget *> baseline_;
};

inline constexpr char rar_lines[] = "librarian-dev - library for the help system\n"
                                    "rar - Archiver for .rar files\n"
                                    "zip - Archiver for .zip files\n";
// Each holds rar only inside a word, or in capitals: grep's \brar\b takes none of them.
inline constexpr char near_miss_lines[] = "librarian-dev - library for the help system\n"
                                          "rarcrack - password cracker\n"
                                          "rar2fs - FUSE file system for RAR archives\n"
                                          "unrar - Unarchiver for RAR files\n";

} // namespace zv::test
