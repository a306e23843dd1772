// A right click as Nemo makes it: the built libnemo-zorvik.so opened like Nemo opens it, the menu
// asked for through libnemo-extension's menu-provider interface, items picked, and what the
// recording zorvik was started with read back. The core library is not linked here, so the
// module's own code is the only copy in the process.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "common/own.hpp"
#include "tests/support/menu_view.hpp"
#include "tests/module/nemo_loader.hpp"
#include "tests/support/fake_file.h"
#include "tests/support/record.hpp"

namespace {

using testing::ElementsAre;
using zv::test::Argv;
using zv::test::MenuItems;
using zv::test::Selection;

// The provider stays null unless the whole start went through, so it is the one field that tells
// success from failure. The error text is then what SetUp prints.
struct Host {
    zv::test::NemoModuleEntry entry;
    std::string error;
    NemoMenuProvider *provider = nullptr;
};

// Nemo starts the module once per process and keeps its provider; so do these tests.
const Host &host()
{
    // The lambda runs on the first call and its result is kept, a failed start included: later
    // tests report the same error instead of starting the module a second time. The Host is never
    // deleted, so the provider lasts until the process ends.
    static Host *started = [] {
        auto *h = new Host();
        h->entry = zv::test::open_nemo_module(ZV_MODULE_PATH, h->error);
        if (h->entry.library == nullptr)
            return h;
        GTypeModule *type_module = zv::test::host_type_module_new("libnemo-zorvik.so");
        // The use taken here is never given back, which keeps the module's types registered for as
        // long as the provider made from them exists.
        if (!g_type_module_use(type_module)) {
            h->error = "the type module did not load";
            return h;
        }
        h->entry.initialize(type_module);
        const GType *types = nullptr;
        int count = 0;
        h->entry.list_types(&types, &count);
        // This check also guards types[0] below, which must not be read when the module lists
        // nothing.
        if (count != 1) {
            h->error = "the module lists " + std::to_string(count) + " types";
            return h;
        }
        h->provider = NEMO_MENU_PROVIDER(g_object_new(types[0], nullptr));
        return h;
    }();
    return *started;
}

using zv::test::window;

class HostMenu : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // provider without checking it again.
    void SetUp() override { ASSERT_NE(host().provider, nullptr) << host().error; }

    static GList *right_click(Selection &selection)
    {
        return nemo_menu_provider_get_file_items(host().provider, window, selection.get());
    }

    // The symbol's address is that of the variable, not of the text, hence the pointer to a
    // pointer. An absent symbol and a variable holding null both read as "(null)". The text is
    // copied, so a later menu cannot change a value already read.
    static std::string exported_text(const char *name)
    {
        auto *variable = static_cast<const char **>(zv::test::module_symbol(host().entry, name));
        return variable && *variable ? *variable : "(null)";
    }

    // The starts argument is the total expected since the recorder was made, not the number for
    // this pick: a test passes 1 for its first pick and 2 for its second. Failures come back as a
    // one-word Argv, so the caller's comparison fails and prints the reason.
    static Argv activate(GList *items, const char *name, zv::test::RecordingZorvik &zorvik, size_t starts)
    {
        NemoMenuItem *item = zv::test::find_anywhere(items, name);
        if (item == nullptr)
            return {"no item " + std::string(name)};
        nemo_menu_item_activate(item);
        const auto records = zorvik.wait(starts);
        return records.size() == starts ? records.back() : Argv{"no start recorded"};
    }
};

TEST_F(HostMenu, OneArchiveGetsTheExtractItems)
{
    zv::test::RecordingZorvik zorvik;
    Selection selection{
        zv::test::fake_file_new(zv::test::local_file("/home/user/docs", "photos.zip", "application/zip"))};
    // The count is taken before the menu exists and compared after the inner block, when MenuItems
    // has gone out of scope. Comparing inside the block would still see references held by the
    // items.
    const unsigned refs = zv::test::ref_count(selection[0]);
    {
        MenuItems items(right_click(selection));
        EXPECT_THAT(zv::test::names_of(items.view()),
                    ElementsAre("NemoZv::extract_open", "NemoZv::extract_current", "NemoZv::extract_name"));
        EXPECT_EQ(zv::test::view_of(zv::test::find_item(items.get(), "NemoZv::extract_name")).label,
                  "Extract Tophotos/");
        // These are read from the module's own variables while its menu is alive: photos.zip was
        // split into the matched extension and the rest.
        EXPECT_EQ(exported_text("file_type"), ".zip");
        EXPECT_EQ(exported_text("name_after_cute"), "photos");

        const std::string photos = "file:///home/user/docs/photos.zip";
        EXPECT_EQ(activate(items.get(), "NemoZv::extract_name", zorvik, 1),
                  (Argv{"zorvik", photos, "--extract-to=file:///home/user/docs/photos"}));
        EXPECT_EQ(activate(items.get(), "NemoZv::extract_current", zorvik, 2),
                  (Argv{"zorvik", photos, "--extract-to=file:///home/user/docs"}));
    }
    EXPECT_EQ(zv::test::ref_count(selection[0]), refs);
}

TEST_F(HostMenu, SeveralFilesArePackedAfterTheirFolder)
{
    zv::test::RecordingZorvik zorvik;
    const std::string dir = "/home/user/my_docs";
    Selection selection{zv::test::fake_file_new(zv::test::local_file(dir, "a.txt", "text/plain")),
                        zv::test::fake_file_new(zv::test::local_file(dir, "b.txt", "text/plain"))};
    const unsigned refs = zv::test::ref_count(selection[1]);
    {
        MenuItems items(right_click(selection));
        // A submenu is written as its parent, then ">", then its children, so this is three
        // top-level entries with two more under the last.
        EXPECT_THAT(items.shape(),
                    ElementsAre("NemoZv::add_normal", "NemoZv::add_zip",
                                "NemoZv::Other>NemoZv::add_rar,NemoZv::add_7z"));
        // One underscore would be the mnemonic mark: Nemo would show "mydocs.zip".
        EXPECT_EQ(zv::test::view_of(zv::test::find_item(items.get(), "NemoZv::add_zip")).label,
                  "add to tar\"my__docs.zip\"");

        const std::string a = "file://" + dir + "/a.txt", b = "file://" + dir + "/b.txt";
        // The packed file lands inside the folder it is named after, my_docs/my_docs.zip. The
        // doubled underscore belongs to the label; the command keeps the single one.
        EXPECT_EQ(activate(items.get(), "NemoZv::add_zip", zorvik, 1),
                  (Argv{"zorvik", a, b, "--add-to", "file://" + dir + "/my_docs.zip"}));
        EXPECT_EQ(activate(items.get(), "NemoZv::add_7z", zorvik, 2),
                  (Argv{"zorvik", a, b, "--add-to", "file://" + dir + "/my_docs.7z"}));
    }
    EXPECT_EQ(zv::test::ref_count(selection[1]), refs);
}

TEST_F(HostMenu, TrashGetsNothing)
{
    zv::test::FakeFileSpec values = zv::test::local_file("/home/user/docs", "photos.zip", "application/zip");
    // Just the URI changes. Name and type still describe the archive that got extract items in the
    // first test, so the scheme is what empties this menu.
    values.uri = "trash:///photos.zip";
    Selection selection{zv::test::fake_file_new(values)};
    EXPECT_EQ(right_click(selection), nullptr);
}

} // namespace
