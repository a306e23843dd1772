// The archive type table by what each row does: which files get the extract items, which of them
// are also offered compression, and the folder "Extract To" names; which row wins where the host
// takes a file for several types; and the rows this machine's shared-mime-info leads real files to.
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "common/process_state.hpp"
#include "menu/archive_types.hpp"
#include "menu/menu_builder.hpp"
#include "tests/support/fake_file.h"
#include "tests/support/menu_view.hpp"

namespace {

using zv::test::MenuItems;
using zv::test::Selection;

// A file in a writable folder whose type test accepts exactly the given MIME types, the first one
// being its own.
NemoFileInfo *typed_file(const std::string &name, std::vector<std::string> accepted)
{
    zv::test::FakeFileSpec values = zv::test::local_file("/home/user/docs", name, accepted.front());
    values.accepted_types = std::move(accepted);
    return zv::test::fake_file_new(values);
}

enum class Offers { extract, extract_and_compress };

struct Effect {
    Offers offers;
    std::string folder; // what "Extract To" names
};

// The menu for selection, its trace line kept out of the test's output.
GList *menu_for(const Selection &selection)
{
    testing::internal::CaptureStdout();
    GList *items = zv::menu_items_for(zv::test::provider, zv::test::window, selection.get());
    testing::internal::GetCapturedStdout();
    return items;
}

// The menu one file gets, and the extraction name it leaves.
Effect effect_of(NemoFileInfo *file)
{
    Selection selection{file};
    MenuItems items(menu_for(selection));
    Effect effect{items.shape().size() == 3 ? Offers::extract : Offers::extract_and_compress, ""};
    if (NemoMenuItem *extract_to = zv::test::find_item(items.get(), "NemoZv::extract_name"))
        effect.folder = zv::test::view_of(extract_to).label;
    return effect;
}

// file_type and DEBUG belong to the whole process: every test starts from the state at load.
class Classification : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_type = nullptr;
        DEBUG = 0;
        // Classification must stay silent in the host's log, whatever the file.
        g_log_set_always_fatal(
            static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    }
    void TearDown() override
    {
        file_type = nullptr;
        DEBUG = 0;
    }
};

struct RowCase {
    const char *mime_type;
    const char *name;
    Offers offers;
    const char *folder;
};

constexpr Offers only = Offers::extract;
constexpr Offers both = Offers::extract_and_compress;

// One file of each type, named as such files are: archives of a plain archive type are offered
// extraction alone; disk images, executables and tar files may be packed as well.
const RowCase row_cases[] = {
    {"application/x-7z-compressed", "photos.7z", only, "photos"},
    {"application/x-7z-compressed-tar", "photos.tar.7z", only, "photos"},
    {"application/x-ace", "old.ace", only, "old"},
    {"application/x-alz", "old.alz", only, "old"},
    {"application/x-ar", "lib.ar", only, "lib"},
    {"application/x-arj", "old.arj", only, "old"},
    {"application/x-bzip", "notes.txt.bz2", only, "notes.txt"},
    {"application/x-bzip-compressed-tar", "src.tar.bz2", only, "src"},
    {"application/x-bzip1", "notes.txt.bz", only, "notes.txt"},
    {"application/x-bzip1-compressed-tar", "src.tar.bz", only, "src"},
    {"application/vnd.ms-cab-compressed", "setup.cab", only, "setup"},
    {"application/x-cbr", "comic.cbr", only, "comic"},
    {"application/x-cbz", "comic.cbz", only, "comic"},
    {"application/x-cd-image", "disk.iso", both, "disk"},
    {"application/x-compress", "notes.txt.Z", only, "notes.txt"},
    {"application/x-compressed-tar", "src.tar.gz", only, "src"},
    {"application/x-cpio", "initrd.cpio", only, "initrd"},
    {"application/x-deb", "tool.deb", only, "tool"},
    {"application/x-ear", "app.ear", only, "app"},
    {"application/x-ms-dos-executable", "setup.exe", both, "setup"},
    // A tar that the host calls gtar: its row's extension is ".gz".
    {"application/x-gtar", "src.tar.gz", both, "src.tar"},
    {"application/x-gzip", "notes.txt.gz", only, "notes.txt"},
    {"application/x-gzpostscript", "paper.ps.gz", only, "paper.ps"},
    {"application/x-java-archive", "app.jar", only, "app"},
    {"application/x-lha", "old.lzh", only, "old"},
    {"application/x-lhz", "old.lz", only, "old"},
    {"application/x-lzip", "notes.txt.lz", only, "notes.txt"},
    {"application/x-lzip-compressed-tar", "src.tar.lz", only, "src"},
    // Its row's extension has no leading dot: the dot stays with the folder.
    {"application/x-lzma", "notes.lzma", only, "notes."},
    {"application/x-lzma-compressed-tar", "src.tar.lzma", only, "src"},
    {"application/x-lzop", "notes.txt.lzo", only, "notes.txt"},
    {"application/x-lzop-compressed-tar", "src.tar.lzo", only, "src"},
    {"application/x-ms-wim", "install.wim", only, "install"},
    {"application/x-rar", "photos.rar", only, "photos"},
    {"application/x-rpm", "tool.rpm", only, "tool"},
    {"application/x-rzip", "notes.txt.rz", only, "notes.txt"},
    {"application/x-tar", "src.tar", both, "src"},
    {"application/x-tarz", "src.tar.Z", only, "src"},
    {"application/x-stuffit", "old.sit", only, "old"},
    {"application/x-war", "app.war", only, "app"},
    {"application/x-xz", "notes.txt.xz", only, "notes.txt"},
    {"application/x-xz-compressed-tar", "src.tar.xz", only, "src"},
    {"application/x-zip", "photos.zip", only, "photos"},
    {"application/x-zip-compressed", "photos.zip", only, "photos"},
    {"application/x-zoo", "old.zoo", only, "old"},
    {"application/zip", "photos.zip", only, "photos"},
    {"multipart/x-zip", "photos.zip", only, "photos"},
    {"application/x-zstd-compressed-tar", "logs.tar.zst", only, "logs"},
    {"application/zstd", "dump.sql.zst", only, "dump.sql"},
};

TEST_F(Classification, EachTypeByWhatItsFilesGet)
{
    for (const auto &c : row_cases) {
        SCOPED_TRACE(std::string(c.mime_type) + " " + c.name);
        const Effect effect = effect_of(typed_file(c.name, {c.mime_type}));
        EXPECT_EQ(effect.offers, c.offers);
        EXPECT_EQ(effect.folder, std::string("Extract To") + c.folder + "/");
        EXPECT_STREQ(name_after_cute, c.folder);
    }
}

// Every type of the table, and only those, gets the extract items.
TEST_F(Classification, EveryTableTypeHasItsCaseAbove)
{
    std::vector<std::string> table, cases;
    for (const zv::ArchiveType *row = zv::archive_type_table; row->mime_type != nullptr; ++row)
        table.push_back(row->mime_type);
    for (const auto &c : row_cases)
        cases.push_back(c.mime_type);
    EXPECT_EQ(cases, table);
}

// The host may take one file for several types (a subtype is also its parent type): the row met
// first decides.
TEST_F(Classification, WhereSeveralTypesApplyTheFirstRowDecides)
{
    struct Case {
        const char *name;
        std::vector<std::string> accepted;
        Effect effect;
    } cases[] = {
        // gtar stands before gzip: packable, and only ".gz" is stripped.
        {"src.tar.gz", {"application/x-gzip", "application/x-gtar"}, {both, "src.tar"}},
        // lzma stands before its tar: the dot of "src.tar." stays, and a tar found through its
        // parent type may be packed as well.
        {"src.tar.lzma", {"application/x-lzma-compressed-tar", "application/x-lzma"}, {both, "src.tar."}},
        // The disk image stands before tar and zip.
        {"disk.iso", {"application/x-tar", "application/x-cd-image", "multipart/x-zip"}, {both, "disk"}},
        // The two rows added last come after every older row: a file one of those took keeps it.
        {"src.tar.zst", {"application/x-zstd-compressed-tar", "application/x-tar"}, {both, "src"}},
        {"logs.tar.zst", {"application/x-zstd-compressed-tar", "application/zstd"}, {only, "logs"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Effect effect = effect_of(typed_file(c.name, c.accepted));
        EXPECT_EQ(effect.offers, c.effect.offers);
        EXPECT_EQ(effect.folder, "Extract To" + c.effect.folder + "/");
    }
}

// A file whose own type is only a kind of the matched row's type may be packed as well.
TEST_F(Classification, DerivedWhenTheFilesOwnTypeIsAnotherKnownType)
{
    struct Case {
        const char *accepted;
        const char *own_mime;
        bool derived;
    } cases[] = {
        {"application/x-compressed-tar", "application/x-compressed-tar", false},
        // An alias names the same type: not a derivation.
        {"application/x-gzip", "application/gzip", false},
        {"application/x-gtar", "application/x-tar", false},
        // Accepted through a parent type.
        {"application/x-gzip", "application/x-compressed-tar", true},
        {"application/zip", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", true},
        {"application/zstd", "application/x-zstd-compressed-tar", true},
        // A type the host database does not know still forms a content type of its own.
        {"application/x-7z-compressed", "application/x-zv-unheard-of", true},
        // No type of its own: nothing to compare, so a direct match, and no complaint.
        {"application/x-rar", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.accepted) + " / " + (c.own_mime ? c.own_mime : "(none)"));
        zv::test::FakeFileSpec values;
        values.name = "file";
        values.uri = "file:///tmp/file";
        values.mime_type = c.own_mime ? c.own_mime : "";
        values.accepted_types = std::vector<std::string>{c.accepted};
        zv::gobj<NemoFileInfo> file(zv::test::fake_file_new(values));
        const zv::MimeMatch match = zv::TypeClassifier().of(file.get()).match;
        EXPECT_TRUE(match.matched);
        EXPECT_EQ(match.derived, c.derived);
    }
}

// What matches no row is offered compression alone, and leaves file_type as it was.
TEST_F(Classification, UnmatchedFileIsOnlyPacked)
{
    const char *unmatched[] = {"text/plain", "inode/directory", "application/x-zv-unheard-of"};
    for (const char *previous : {static_cast<const char *>(nullptr), ".7z"}) {
        for (const char *mime : unmatched) {
            SCOPED_TRACE(std::string(mime) + ", file_type " + (previous ? previous : "null"));
            file_type = previous;
            Selection selection{zv::test::fake_file_new(zv::test::local_file("/home/user", "f", mime))};
            MenuItems items(menu_for(selection));
            EXPECT_THAT(zv::test::names_of(items.view()),
                        testing::ElementsAre("NemoZv::add_normal", "NemoZv::add_zip", "NemoZv::Other"));
            EXPECT_EQ(file_type, previous);
        }
    }
}

// Real files on disk, typed by this machine's shared-mime-info as Nemo would see them.
class RealFiles : public Classification {
protected:
    static void SetUpTestSuite()
    {
        dir_ = g_dir_make_tmp("zv-classify-XXXXXX", nullptr);
        ASSERT_NE(dir_, nullptr);
        write("notes.txt", "hello, archive\n");
        write("debian-binary", "2.0\n");
        write("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>\n");
        ASSERT_EQ(g_mkdir(path("folder").c_str(), 0755), 0);
        ASSERT_EQ(g_mkdir(path("word").c_str(), 0755), 0);
        write("word/document.xml", "<?xml version=\"1.0\"?><w:document/>\n");

        bsdtar({"-a", "-cf", "a.zip", "notes.txt"});
        bsdtar({"-a", "-cf", "a.tar.gz", "notes.txt"});
        bsdtar({"-cf", "a.tar", "notes.txt"});
        bsdtar({"-a", "-cf", "a.tar.xz", "notes.txt"});
        bsdtar({"-a", "-cf", "a.7z", "notes.txt"});
        bsdtar({"--format", "iso9660", "-cf", "a.iso", "notes.txt"});
        bsdtar({"-a", "-cf", "control.tar.gz", "notes.txt"});
        bsdtar({"-a", "-cf", "data.tar.gz", "notes.txt"});
        bsdtar({"--format", "ar", "-cf", "a.deb", "debian-binary", "control.tar.gz", "data.tar.gz"});
        bsdtar({"--format", "zip", "-cf", "a.docx", "[Content_Types].xml", "word/document.xml"});
        bsdtar({"--zstd", "-cf", "logs.tar.zst", "notes.txt"});
        write("dump.sql", "select 1;\n");
        bsdtar({"--format", "raw", "--zstd", "-cf", "dump.sql.zst", "dump.sql"});
    }

    static void TearDownTestSuite()
    {
        if (dir_ == nullptr)
            return;
        zv::gobj<GFile> top(g_file_new_for_path(dir_));
        remove_tree(top.get());
        g_free(dir_);
        dir_ = nullptr;
    }

    static std::string path(const char *name) { return std::string(dir_) + "/" + name; }

private:
    static void write(const char *name, const char *content)
    {
        ASSERT_TRUE(g_file_set_contents(path(name).c_str(), content, -1, nullptr)) << name;
    }

    static void bsdtar(std::vector<const char *> args)
    {
        std::vector<char *> argv{const_cast<char *>(ZV_BSDTAR)};
        for (const char *arg : args)
            argv.push_back(const_cast<char *>(arg));
        argv.push_back(nullptr);
        int status = -1;
        GError *error = nullptr;
        const gboolean ran = g_spawn_sync(dir_, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                          nullptr, nullptr, &status, &error);
        ASSERT_TRUE(ran) << (error ? error->message : "");
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "bsdtar making " << args[args.size() - 2];
    }

    static void remove_tree(GFile *file)
    {
        zv::gobj<GFileEnumerator> children(g_file_enumerate_children(
            file, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
        if (children) {
            GFile *child = nullptr;
            while (g_file_enumerator_iterate(children.get(), nullptr, &child, nullptr, nullptr) && child)
                remove_tree(child);
        }
        g_file_delete(file, nullptr, nullptr);
    }

    static char *dir_;
};

char *RealFiles::dir_ = nullptr;

TEST_F(RealFiles, MatchTheRowsThisMachinesTypesLeadTo)
{
    struct Case {
        const char *name;
        const char *extension; // of the row matched; null: no row matches
        bool compressed;
        bool derived;
        const char *folder; // what "Extract To" names; null: no extract items
    } cases[] = {
        {"a.zip", ".zip", true, false, "a"}, // application/zip is also known as application/x-zip
        {"a.tar.gz", ".tar.gz", true, false, "a"},
        {"a.tar", ".gz", false, false, "a"},      // application/x-gtar is an alias of application/x-tar
        {"a.tar.xz", ".xz", true, true, "a.tar"}, // a kind of application/x-xz, which comes first
        {"a.7z", ".7z", true, false, "a"},
        {"a.iso", ".iso", false, false, "a"},
        {"a.deb", ".deb", true, false, "a"}, // application/x-deb is an alias of the Debian package type
        {"a.docx", ".zip", true, true, "a"}, // a kind of zip
        {"logs.tar.zst", ".tar.zst", true, false, "logs"},
        {"dump.sql.zst", ".zst", true, false, "dump.sql"},
        {"notes.txt", nullptr, false, false, nullptr},
        {"folder", nullptr, false, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zv::gobj<NemoFileInfo> file(zv::test::fake_file_new_for_path(path(c.name).c_str()));
        const zv::Classification found = zv::TypeClassifier().of(file.get());
        EXPECT_EQ(found.match.matched, c.extension != nullptr);
        EXPECT_EQ(found.match.compressed, c.compressed);
        EXPECT_EQ(found.match.derived, c.derived);
        EXPECT_STREQ(found.extension, c.extension);

        Selection selection{zv::test::fake_file_new_for_path(path(c.name).c_str())};
        MenuItems items(menu_for(selection));
        NemoMenuItem *extract_to = zv::test::find_item(items.get(), "NemoZv::extract_name");
        EXPECT_EQ(extract_to != nullptr, c.folder != nullptr);
        if (extract_to != nullptr && c.folder != nullptr) {
            EXPECT_EQ(zv::test::view_of(extract_to).label, std::string("Extract To") + c.folder + "/");
        }
    }
}

} // namespace
