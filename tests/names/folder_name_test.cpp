// The folder that "Extract To" names when stripping the matched extension leaves nothing.
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "names/folder_name.hpp"

namespace {

struct FallbackCase {
    const char *name;
    const char *extension; // file_type when the name was stripped
    const char *folder;    // null: no name to give
};

const FallbackCase fallback_cases[] = {
    {"PHOTOS.ZIP", ".zip", "PHOTOS"},
    {"Photos.Zip", ".zip", "Photos"},
    {"BACKUP.TAR.GZ", ".tar.gz", "BACKUP"},
    {"old.ZIP.zip.part", ".ZIP", "old.ZIP"}, // the last case-blind occurrence, as with exact case
    {"logs.tgz", ".tar.gz", "logs"},
    {"logs.tar", ".gz", "logs"},
    {"logs.TAR.xz", ".txz", "logs"},
    {"a.tar.tar", ".gz", "a"},
    {"notes", ".zip", "notes"},
    {"README.", ".zip", "README"},
    {".zip", ".zip", ".zip"}, // the extension alone: its whole name, never an empty folder
    {".ZIP", ".zip", ".ZIP"},
    {".tar.gz", ".zip", ".tar"}, // ".tar" here is the name, not a suffix before one
    {".hidden", ".zip", ".hidden"},
    {"x.lzma", "LZMA", "x."},
    {"photos.zip", nullptr, "photos"},
    {"photos.zip", "", "photos"},
    {"中文.ZIP", ".zip", "中文"},
    {"", ".zip", nullptr},
    {nullptr, ".zip", nullptr},
};

TEST(FallbackFolderName, GivesEveryArchiveAFolderOfItsOwn)
{
    for (const auto &c : fallback_cases) {
        const std::string what =
            std::string(c.name ? c.name : "(null)") + " with " + (c.extension ? c.extension : "(null)");
        zv::gstr folder(zv::fallback_folder_name(c.name, c.extension));
        if (c.folder == nullptr) {
            EXPECT_EQ(folder, nullptr) << what;
        } else {
            ASSERT_NE(folder, nullptr) << what;
            EXPECT_STREQ(folder.get(), c.folder) << what;
        }
    }
}

} // namespace
