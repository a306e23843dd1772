// Both answers of the rar probe. The builder asks whether "/usr/bin/rar" exists, and the real
// /usr/bin must never be changed for a test, so the cases run in a child of this test program that
// has a mount namespace of its own with an empty tmpfs over /usr/bin, where the child itself puts
// (or removes) a rar. The host sees none of it, and the namespace ends with the child.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "menu/menu_builder.hpp"
#include "tests/support/menu_view.hpp"
#include "tests/support/private_mount.hpp"
#include "tests/support/fake_file.h"
#include "tests/support/record.hpp"

namespace {

constexpr const char namespace_env[] = "ZV_RAR_PROBE_NAMESPACE";
constexpr const char rar[] = "/usr/bin/rar";
// Exit status of a child that cannot have a namespace of its own here.
constexpr int no_namespace = 77;

using zv::test::provider;
using zv::test::window;

const std::string docs_uri = "file:///home/user/docs";

// In the child, before anything else runs: only a process without threads may take a mount
// namespace of its own.
int enter_private_usr_bin()
{
    if (const std::string why_not = zv::test::enter_private_mount_namespace(); !why_not.empty()) {
        fprintf(stderr, "no private mount namespace: %s\n", why_not.c_str());
        return no_namespace;
    }
    if (mount("zv-usr-bin", "/usr/bin", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
        fprintf(stderr, "no private mount namespace: tmpfs over /usr/bin: %s\n", strerror(errno));
        return no_namespace;
    }
    return 0;
}

void put_rar()
{
    const int fd = open(rar, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0) << strerror(errno);
    close(fd);
}

void remove_rar()
{
    ASSERT_TRUE(unlink(rar) == 0 || errno == ENOENT) << strerror(errno);
}

// The cases proper: they run only in the child, inside its namespace.
class RarInNamespace : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(g_getenv(namespace_env), nullptr) << "runs only in its own namespace"; }
    void TearDown() override { remove_rar(); }

    zv::test::Selection selection{zv::test::fake_file_new(
        zv::test::local_file("/home/user/docs", "disk.iso", "application/x-cd-image"))};
};

TEST_F(RarInNamespace, WithoutRarTheOfferTakesItsPlace)
{
    remove_rar();
    zv::test::MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    NemoMenuItem *offer = zv::test::find_submenu_item(items.get(), "NemoZv::add_rar");
    ASSERT_NE(offer, nullptr);
    const auto view = zv::test::view_of(offer);
    EXPECT_EQ(view.label, "add to tar install rar");
    EXPECT_EQ(view.tip, "rar the selected archive");
    EXPECT_EQ(zv::test::activate_handler_count(offer), 1u);
    EXPECT_THAT(zv::test::names_of(items.view().back().submenu),
                testing::ElementsAre("NemoZv::add_rar", "NemoZv::add_7z"));
}

TEST_F(RarInNamespace, WithRarTheItemPacksARarArchive)
{
    put_rar();
    zv::test::RecordingZorvik zorvik;
    zv::test::MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    NemoMenuItem *item = zv::test::find_submenu_item(items.get(), "NemoZv::add_rar");
    ASSERT_NE(item, nullptr);
    const auto view = zv::test::view_of(item);
    EXPECT_EQ(view.label, "add to tar\"disk.iso.rar\"");
    EXPECT_EQ(view.tip, "rar the selected archive");

    nemo_menu_item_activate(item);
    const std::string disk = docs_uri + "/disk.iso";
    EXPECT_THAT(zorvik.wait(1),
                testing::ElementsAre(zv::test::Argv{"zorvik", disk, "--add-to", disk + ".rar"}));
}

// Installing rar while Nemo runs changes the next menu, not one already shown.
TEST_F(RarInNamespace, EveryMenuProbesAnew)
{
    remove_rar();
    zv::test::MenuItems before(zv::menu_items_for(provider, window, selection.get()));
    put_rar();
    zv::test::MenuItems after(zv::menu_items_for(provider, window, selection.get()));
    EXPECT_EQ(zv::test::view_of(zv::test::find_submenu_item(before.get(), "NemoZv::add_rar")).label,
              "add to tar install rar");
    EXPECT_EQ(zv::test::view_of(zv::test::find_submenu_item(after.get(), "NemoZv::add_rar")).label,
              "add to tar\"disk.iso.rar\"");
}

struct ChildRun {
    bool started = false;
    int status = 0;
    std::string output;
};

ChildRun run_in_namespace(const std::string &test)
{
    ChildRun run;
    zv::gstr self(g_file_read_link("/proc/self/exe", nullptr));
    if (!self)
        return run;
    const std::string filter = "--gtest_filter=RarInNamespace." + test;
    const char *argv[] = {self.get(), filter.c_str(), nullptr};
    char **env = g_environ_setenv(g_get_environ(), namespace_env, "1", TRUE);
    char *out = nullptr;
    char *err = nullptr;
    run.started = g_spawn_sync(nullptr, const_cast<char **>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr,
                               &out, &err, &run.status, nullptr);
    g_strfreev(env);
    run.output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    return run;
}

class RarProbe : public testing::TestWithParam<const char *> {};

TEST_P(RarProbe, InAPrivateMountNamespace)
{
    const ChildRun run = run_in_namespace(GetParam());
    ASSERT_TRUE(run.started) << "could not start this test program again";
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == no_namespace)
        GTEST_SKIP() << "the rar probe is not tested here: " << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    // A filter that matched nothing would pass as well: the case must have run.
    EXPECT_THAT(run.output, testing::HasSubstr(std::string("[       OK ] RarInNamespace.") + GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Builder, RarProbe,
                         testing::Values("WithoutRarTheOfferTakesItsPlace", "WithRarTheItemPacksARarArchive",
                                         "EveryMenuProbesAnew"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace

int main(int argc, char **argv)
{
    g_setenv("GIO_USE_VFS", "local", TRUE);
    const bool in_namespace = g_getenv(namespace_env) != nullptr;
    if (in_namespace) {
        if (const int status = enter_private_usr_bin(); status != 0)
            return status;
    }
    testing::InitGoogleTest(&argc, argv);
    if (!in_namespace) {
        // Outside a namespace of their own the cases would see the machine's /usr/bin.
        std::string &filter = testing::GTEST_FLAG(filter);
        filter += filter.find('-') == std::string::npos ? "-" : ":";
        filter += "RarInNamespace.*";
    }
    return RUN_ALL_TESTS();
}
