// The built libnemo-zorvik.so as Nemo meets it at start-up and on a right click: opened lazily and
// locally, initialised with a type module, its types listed, a provider created, and the provider
// reached only through libnemo-extension's menu-provider interface.
#include <libintl.h>

#include <clocale>

#include <string>

#include <gtest/gtest.h>
#include <libnemo-extension/nemo-menu-item.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-name-and-desc-provider.h>

#include "common/own.hpp"
#include "tests/module/nemo_loader.hpp"
#include "tests/support/fake_file.h"

namespace {

struct Host {
    zv::test::NemoModuleEntry entry;
    std::string error;
    GTypeModule *type_module = nullptr;
    std::string default_domain_before;
};

// Nemo's start-up happens once per process, so every test shares it. Like Nemo, the host has its
// own default text domain before any module loads. glibc's built-in folder for any domain is
// /usr/share/locale already, so "zorvik" is first bound elsewhere: only the module's own binding
// can bring it back.
const Host &host()
{
    static Host *started = [] {
        auto *h = new Host();
        textdomain("nemo");
        bindtextdomain("zorvik", "/zv-host-elsewhere");
        h->default_domain_before = textdomain(nullptr);
        h->entry = zv::test::open_nemo_module(ZV_MODULE_PATH, h->error);
        if (h->entry.library == nullptr)
            return h;
        h->type_module = zv::test::host_type_module_new("libnemo-zorvik.so");
        if (!g_type_module_use(h->type_module)) {
            h->error = "the type module did not load";
            return h;
        }
        h->entry.initialize(h->type_module);
        return h;
    }();
    return *started;
}

GType listed_type()
{
    const GType *types = nullptr;
    int count = 0;
    host().entry.list_types(&types, &count);
    return count == 1 && types != nullptr ? types[0] : G_TYPE_INVALID;
}

class NemoLoader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(host().entry.library, nullptr) << host().error; }
};

TEST_F(NemoLoader, RegistersNemoZorvikInTheHandedTypeModule)
{
    const GType type = listed_type();
    ASSERT_NE(type, G_TYPE_INVALID);
    EXPECT_STREQ(g_type_name(type), "NemoZorvik");
    EXPECT_EQ(g_type_from_name("NemoZorvik"), type);
    EXPECT_EQ(g_type_parent(type), G_TYPE_OBJECT);
    EXPECT_EQ(g_type_get_plugin(type), G_TYPE_PLUGIN(host().type_module));
    EXPECT_TRUE(g_type_is_a(type, NEMO_TYPE_MENU_PROVIDER));
    EXPECT_FALSE(
        g_type_test_flags(type, G_TYPE_FLAG_ABSTRACT | G_TYPE_FLAG_VALUE_ABSTRACT | G_TYPE_FLAG_FINAL));

    // What the type module keeps for the type: plain GObject class and instance, no hooks beyond
    // the two initialisers, and an interface without finaliser or data.
    GTypeInfo info{};
    GTypeValueTable value_table{};
    g_type_plugin_complete_type_info(g_type_get_plugin(type), type, &info, &value_table);
    EXPECT_EQ(info.class_size, sizeof(GObjectClass));
    EXPECT_EQ(info.instance_size, sizeof(GObject));
    EXPECT_NE(info.class_init, nullptr);
    EXPECT_NE(info.instance_init, nullptr);
    EXPECT_EQ(info.base_init, nullptr);
    EXPECT_EQ(info.base_finalize, nullptr);
    EXPECT_EQ(info.class_finalize, nullptr);
    EXPECT_EQ(info.class_data, nullptr);
    EXPECT_EQ(info.n_preallocs, 0);
    EXPECT_EQ(info.value_table, nullptr);

    for (GType iface : {NEMO_TYPE_MENU_PROVIDER, NEMO_TYPE_NAME_AND_DESC_PROVIDER}) {
        SCOPED_TRACE(g_type_name(iface));
        EXPECT_TRUE(g_type_is_a(type, iface));
        GInterfaceInfo iface_info{};
        g_type_plugin_complete_interface_info(g_type_get_plugin(type), type, iface, &iface_info);
        EXPECT_NE(iface_info.interface_init, nullptr);
        EXPECT_EQ(iface_info.interface_finalize, nullptr);
        EXPECT_EQ(iface_info.interface_data, nullptr);
    }

    auto get_type = reinterpret_cast<GType (*)()>(zv::test::module_symbol(host().entry, "nemo_zv_get_type"));
    ASSERT_NE(get_type, nullptr);
    EXPECT_EQ(get_type(), type);
}

TEST_F(NemoLoader, TwoListingsHandOutTheSameOneEntryArray)
{
    const GType *first = nullptr;
    const GType *second = nullptr;
    int first_count = -1;
    int second_count = -1;
    host().entry.list_types(&first, &first_count);
    host().entry.list_types(&second, &second_count);

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first_count, 1);
    EXPECT_EQ(second_count, 1);
    EXPECT_EQ(first[0], g_type_from_name("NemoZorvik"));
}

TEST_F(NemoLoader, ProviderAnswersFileItemsThroughTheInterface)
{
    zv::gobj<GObject> provider(G_OBJECT(g_object_new(listed_type(), nullptr)));
    ASSERT_TRUE(NEMO_IS_MENU_PROVIDER(provider.get()));
    auto *iface = NEMO_MENU_PROVIDER_GET_IFACE(provider.get());
    EXPECT_NE(iface->get_file_items, nullptr);

    zv::gstr dir(g_get_current_dir());
    zv::gobj<NemoFileInfo> file(
        zv::test::fake_file_new(zv::test::local_file(dir.get(), "photos.zip", "application/zip")));
    GList *selection = g_list_append(nullptr, file.get());

    // Which items come back is the menu builder's business; here it must answer, hand back only
    // menu items, and return every reference to the selection once Nemo drops them.
    GList *items = nemo_menu_provider_get_file_items(NEMO_MENU_PROVIDER(provider.get()), nullptr, selection);
    for (GList *item = items; item != nullptr; item = item->next)
        EXPECT_TRUE(NEMO_IS_MENU_ITEM(item->data));
    g_list_free_full(items, g_object_unref);
    g_list_free(selection);
    EXPECT_EQ(zv::test::ref_count(file.get()), 1u);
}

TEST_F(NemoLoader, ProviderHasNoBackgroundItems)
{
    zv::gobj<GObject> provider(G_OBJECT(g_object_new(listed_type(), nullptr)));
    ASSERT_TRUE(NEMO_IS_MENU_PROVIDER(provider.get()));
    EXPECT_EQ(NEMO_MENU_PROVIDER_GET_IFACE(provider.get())->get_background_items, nullptr);

    zv::gstr dir(g_get_current_dir());
    zv::test::FakeFileSpec values = zv::test::local_file(dir.get(), "folder", "inode/directory");
    zv::gobj<NemoFileInfo> folder(zv::test::fake_file_new(values));
    EXPECT_EQ(
        nemo_menu_provider_get_background_items(NEMO_MENU_PROVIDER(provider.get()), nullptr, folder.get()),
        nullptr);
}

// Nemo's list of extensions shows a name and a description for each module that gives them, as
// "name:::description" texts; the list and its texts are the caller's.
TEST_F(NemoLoader, ProviderNamesAndDescribesItselfForNemosListOfExtensions)
{
    zv::gobj<GObject> provider(G_OBJECT(g_object_new(listed_type(), nullptr)));
    ASSERT_TRUE(NEMO_IS_NAME_AND_DESC_PROVIDER(provider.get()));
    GList *texts = nemo_name_and_desc_provider_get_name_and_desc(NEMO_NAME_AND_DESC_PROVIDER(provider.get()));
    ASSERT_EQ(g_list_length(texts), 1u);
    const std::string text = static_cast<const char *>(texts->data);
    g_list_free_full(texts, g_free);
    const std::string name = "nemo-zorvik:::";
    ASSERT_EQ(text.rfind(name, 0), 0u) << text;
    const std::string description = text.substr(name.size());
    EXPECT_NE(description.find("zorvik"), std::string::npos) << description;
    EXPECT_EQ(description.find(":::"), std::string::npos) << description;
}

TEST_F(NemoLoader, BindsItsOwnTextDomainAndLeavesTheDefaultAlone)
{
    EXPECT_STREQ(bindtextdomain("zorvik", nullptr), "/usr/share/locale");
    EXPECT_STREQ(bind_textdomain_codeset("zorvik", nullptr), "UTF-8");
    EXPECT_EQ(host().default_domain_before, "nemo");
    EXPECT_STREQ(textdomain(nullptr), "nemo");
}

// Nemo's list comes from a helper program that never sets a locale: the description still comes in
// the language the environment names, and the helper's locale stays the C locale it had.
TEST_F(NemoLoader, DescriptionInTheEnvironmentsLanguageWhereTheHostSetNoLocale)
{
    ASSERT_STREQ(setlocale(LC_MESSAGES, nullptr), "C");
    bindtextdomain("zorvik", ZV_STAGED_LOCALEDIR);
    const char *lc_all = g_getenv("LC_ALL");
    const std::string saved_lc_all = lc_all ? lc_all : "";
    g_unsetenv("LC_ALL");
    g_unsetenv("LC_MESSAGES");
    g_setenv("LANG", "de_DE.UTF-8", TRUE);

    zv::gobj<GObject> provider(G_OBJECT(g_object_new(listed_type(), nullptr)));
    GList *texts = nemo_name_and_desc_provider_get_name_and_desc(NEMO_NAME_AND_DESC_PROVIDER(provider.get()));
    const std::string text = texts ? static_cast<const char *>(texts->data) : "";
    g_list_free_full(texts, g_free);

    if (lc_all != nullptr)
        g_setenv("LC_ALL", saved_lc_all.c_str(), TRUE);
    g_unsetenv("LANG");
    bindtextdomain("zorvik", "/usr/share/locale");
    EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), "C");
    EXPECT_EQ(text,
              "nemo-zorvik:::Archivbefehle im Kontextmenü: Archive entpacken und die gewählten Dateien "
              "mit der Archivverwaltung zorvik komprimieren");
}

} // namespace
