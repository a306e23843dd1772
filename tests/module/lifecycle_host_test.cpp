// The module's life in a host process from load to shutdown. It needs a process of its own: the
// first listing must come before any initialisation, and nothing can undo one.
#include <gtest/gtest.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "common/own.hpp"
#include "tests/module/nemo_loader.hpp"

namespace {

GType list_once(const zv::test::NemoModuleEntry &entry, const GType **array)
{
    int count = -1;
    *array = nullptr;
    entry.list_types(array, &count);
    EXPECT_EQ(count, 1);
    return *array != nullptr ? (*array)[0] : G_TYPE_INVALID;
}

TEST(NemoLifecycle, ListsTheInvalidTypeUntilInitialisedThenKeepsItsTypeAfterShutdown)
{
    std::string error;
    const auto entry = zv::test::open_nemo_module(ZV_MODULE_PATH, error);
    ASSERT_NE(entry.library, nullptr) << error;

    // Opening alone registers nothing.
    const GType *before = nullptr;
    EXPECT_EQ(list_once(entry, &before), G_TYPE_INVALID);
    EXPECT_EQ(g_type_from_name("NemoZorvik"), G_TYPE_INVALID);

    // Held for the life of the process, as Nemo holds its type modules.
    static GTypeModule *type_module = zv::test::host_type_module_new("libnemo-zorvik.so");
    ASSERT_TRUE(g_type_module_use(type_module));
    entry.initialize(type_module);

    const GType *after = nullptr;
    const GType type = list_once(entry, &after);
    EXPECT_EQ(after, before);
    EXPECT_NE(type, G_TYPE_INVALID);
    EXPECT_EQ(type, g_type_from_name("NemoZorvik"));

    entry.shutdown();
    const GType *after_shutdown = nullptr;
    EXPECT_EQ(list_once(entry, &after_shutdown), type);
    zv::gobj<GObject> provider(G_OBJECT(g_object_new(type, nullptr)));
    EXPECT_TRUE(NEMO_IS_MENU_PROVIDER(provider.get()));
}

} // namespace
