// The package-index search of the install offer, watched from the main loop: what each verdict shows.
#include <string>

#include "tests/rar_install/offer_x11.hpp"

namespace {

using namespace zv::test;

struct IndexCase {
    const char *name;
    enum { Lines, NoAptCache, KillsShell } setup;
    const char *lines;
    int status; // what check_cmd_rtcode says of the index command
};

const IndexCase index_cases[] = {
    {"rar_in_the_index", IndexCase::Lines, rar_lines, 0},
    {"rar_only_inside_words", IndexCase::Lines, near_miss_lines, -2},
    {"empty_index", IndexCase::Lines, "", -2},
    {"no_apt_cache", IndexCase::NoAptCache, nullptr, -2},
    {"shell_killed", IndexCase::KillsShell, nullptr, -3},
};

class PackageIndex : public Offer, public testing::WithParamInterface<IndexCase> {};

// The outcome follows the synchronous verdict on the same command: the agreement window for 0, the
// error dialog for anything else.
TEST_P(PackageIndex, OutcomeFollowsTheVerdict)
{
    const IndexCase &c = GetParam();
    switch (c.setup) {
    case IndexCase::Lines: fake_apt_cache(c.lines); break;
    case IndexCase::NoAptCache: no_apt_cache(); break;
    case IndexCase::KillsShell: fake_apt_cache_script("kill -KILL \"$PPID\""); break;
    }
    ASSERT_EQ(check_cmd_rtcode(zv::rar_index_command), c.status);

    GtkWidget *nemo_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    baseline_.insert(nemo_window);
    bool inspected = false;
    DialogCatcher catcher([&](GtkWidget *dialog) {
        inspected = true;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Error");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(nemo_window));
        EXPECT_TRUE(gtk_window_get_destroy_with_parent(GTK_WINDOW(dialog)));
        EXPECT_EQ(button_count(dialog), 1);
        EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK), nullptr);
    });
    install_rar_callback(nullptr, nemo_window);

    if (c.status == 0) {
        ASSERT_TRUE(spin_until([&] { return only_new(GTK_TYPE_WINDOW) != nullptr; }))
            << "no agreement window";
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(only_new(GTK_TYPE_WINDOW))), "最终用户许可协议");
        EXPECT_EQ(catcher.caught(), 0);
    } else {
        ASSERT_TRUE(spin_until([&] {
            return catcher.caught() == 1 && new_toplevels(baseline_, GTK_TYPE_WINDOW).empty();
        })) << "no error dialog, or it stayed";
        EXPECT_TRUE(inspected);
    }
    gtk_widget_destroy(nemo_window);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageIndex, testing::ValuesIn(index_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The mend: the search no longer holds the file manager's main loop. A fake apt-cache that waits for a
// gate only the main loop opens shows it; run synchronously, the gate would stay shut until the fake
// gave up.
TEST_F(Offer, MainLoopRunsWhileTheIndexIsSearched)
{
    fake_apt_cache(rar_lines, /*gated=*/true);
    install_rar_callback(nullptr, nullptr);
    EXPECT_EQ(only_new(GTK_TYPE_WINDOW), nullptr) << "the window came before the search ended";

    g_idle_add(
        [](gpointer self) -> gboolean {
            static_cast<Offer *>(self)->open_gate();
            return G_SOURCE_REMOVE;
        },
        this);
    ASSERT_TRUE(spin_until([&] { return only_new(GTK_TYPE_WINDOW) != nullptr; })) << "no agreement window";
    EXPECT_EQ(gate_log(), "opened");
}

} // namespace
