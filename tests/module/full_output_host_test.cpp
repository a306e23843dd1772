// The built module in a host whose standard output is a pipe that nobody drains, as Nemo's is when
// it was started from a program that stopped reading: a right click and a pick still return at once,
// and Nemo's standard output stays as it was for Nemo and everything it starts.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "common/own.hpp"
#include "tests/module/nemo_loader.hpp"
#include "tests/support/fake_file.h"
#include "tests/support/menu_view.hpp"
#include "tests/support/record.hpp"

namespace {

NemoMenuProvider *provider()
{
    static NemoMenuProvider *made = [] {
        std::string error;
        const auto entry = zv::test::open_nemo_module(ZV_MODULE_PATH, error);
        if (entry.library == nullptr)
            return static_cast<NemoMenuProvider *>(nullptr);
        GTypeModule *type_module = zv::test::host_type_module_new("libnemo-zorvik.so");
        if (!g_type_module_use(type_module))
            return static_cast<NemoMenuProvider *>(nullptr);
        entry.initialize(type_module);
        const GType *types = nullptr;
        int count = 0;
        entry.list_types(&types, &count);
        return NEMO_MENU_PROVIDER(g_object_new(types[0], nullptr));
    }();
    return made;
}

// What happened while standard output was the full pipe: nothing may be reported before it is
// back, or the report itself would wait on the pipe.
struct WhileFull {
    bool flags_kept = false;
    std::string names;
    bool returned = false;
};

TEST(FullOutput, ARightClickAndAPickReturnAtOnce)
{
    ASSERT_NE(provider(), nullptr);
    zv::test::RecordingZorvik zorvik;
    zv::test::Selection selection{
        zv::test::fake_file_new(zv::test::local_file("/home/user/docs", "photos.zip", "application/zip"))};

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    const std::string own = "/proc/self/fd/" + std::to_string(ends[1]);
    const int filler = open(own.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    while (write(filler, "x", 1) == 1) {}
    close(filler);

    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    // A right click that waited would stop the test here for good: end it instead.
    alarm(120);
    dup2(ends[1], STDOUT_FILENO);
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    WhileFull seen;
    GList *items = nemo_menu_provider_get_file_items(provider(), nullptr, selection.get());
    for (const char *name : {"NemoZv::extract_open", "NemoZv::extract_name"}) {
        if (NemoMenuItem *item = zv::test::find_item(items, name)) {
            seen.names += std::string(name) + " ";
            nemo_menu_item_activate(item);
        }
    }
    seen.flags_kept = fcntl(STDOUT_FILENO, F_GETFL) == flags;
    seen.returned = true;
    dup2(saved, STDOUT_FILENO);
    close(saved);
    alarm(0);
    nemo_menu_item_list_free(items);

    EXPECT_TRUE(seen.returned);
    EXPECT_TRUE(seen.flags_kept) << "the module changed the flags of the host's standard output";
    EXPECT_EQ(seen.names, "NemoZv::extract_open NemoZv::extract_name ");
    // Both picks started zorvik all the same.
    EXPECT_EQ(zorvik.wait(2).size(), 2u);
    close(ends[0]);
    close(ends[1]);
}

} // namespace
