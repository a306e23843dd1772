// A host process that exports its own replace, DEBUG and file_type, as any program or library in
// Nemo's process might. The module, opened as Nemo opens it, must keep using its own: a host symbol
// that took their place would change labels, extraction names and traces inside the file manager.
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "tests/module/nemo_loader.hpp"

// The host's own definitions, exported from this executable. They differ from the module's in value
// and behaviour, so whichever one the module reaches shows in its results.
extern "C" {
int DEBUG = 1;
const char *file_type = "s.z";
char *replace(const char *, const char *, const char *)
{
    return strdup("host replace");
}
}

namespace {

using cut_fn = char *(*)(const char *);
using strip_fn = char *(*)(const char *);

struct Module {
    zv::test::NemoModuleEntry entry;
    std::string error;
    cut_fn get_file_name_cut = nullptr;
    strip_fn get_file_name_no_dail = nullptr;
    int *debug = nullptr;
    const char **file_type = nullptr;
};

const Module &module()
{
    static Module *opened = [] {
        auto *m = new Module();
        m->entry = zv::test::open_nemo_module(ZV_MODULE_PATH, m->error);
        m->get_file_name_cut =
            reinterpret_cast<cut_fn>(zv::test::module_symbol(m->entry, "get_file_name_cut"));
        m->get_file_name_no_dail =
            reinterpret_cast<strip_fn>(zv::test::module_symbol(m->entry, "get_file_name_no_dail"));
        m->debug = static_cast<int *>(zv::test::module_symbol(m->entry, "DEBUG"));
        m->file_type = static_cast<const char **>(zv::test::module_symbol(m->entry, "file_type"));
        return m;
    }();
    return *opened;
}

class HostBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Module &m = module();
        ASSERT_NE(m.entry.library, nullptr) << m.error;
        ASSERT_NE(m.get_file_name_cut, nullptr);
        ASSERT_NE(m.get_file_name_no_dail, nullptr);
        ASSERT_NE(m.debug, nullptr);
        ASSERT_NE(m.file_type, nullptr);
        // The lookups through the module's handle must reach the module's objects, not ours.
        ASSERT_NE(m.debug, &DEBUG);
        ASSERT_NE(m.file_type, &file_type);
        reset();
    }
    void TearDown() override
    {
        if (module().debug != nullptr)
            reset();
    }
    static void reset()
    {
        *module().debug = 0;
        *module().file_type = nullptr;
        DEBUG = 1;
        file_type = "s.z";
    }
};

TEST_F(HostBinding, DisplayFormUsesTheModulesOwnReplace)
{
    char *ours = replace("a_b", "_", "__");
    EXPECT_STREQ(ours, "host replace");
    free(ours);

    char *shown = module().get_file_name_cut("my_file.tar.gz");
    EXPECT_STREQ(shown, "my__file.tar.gz");
    free(shown);
}

TEST_F(HostBinding, SuffixStrippingReadsTheModulesOwnFileType)
{
    // The module has matched nothing yet: its file_type is null, whatever the host's holds.
    EXPECT_EQ(module().get_file_name_no_dail("photos.zip"), nullptr);

    *module().file_type = ".zip";
    char *name = module().get_file_name_no_dail("photos.zip");
    EXPECT_STREQ(name, "photos"); // the host's "s.z" would give "photo"
    g_free(name);
    EXPECT_STREQ(file_type, "s.z");
}

TEST_F(HostBinding, TracesFollowTheModulesOwnDebug)
{
    *module().file_type = ".zip";

    ::testing::internal::CaptureStdout();
    g_free(module().get_file_name_no_dail("photos.zip"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the host's DEBUG 1 reached the module";

    *module().debug = 1;
    DEBUG = 0;
    ::testing::internal::CaptureStdout();
    g_free(module().get_file_name_no_dail("photos.zip"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "...source...not...null\n...source=photos.zip\n...file_type=.zip\n"
              "...find...not...null\n.......return....photos\n");
}

} // namespace
