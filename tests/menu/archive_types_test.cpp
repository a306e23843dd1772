// Classification of one selected file against the archive type table: which row wins, what the
// result says, where file_type points, and what the traces read.
#include <iterator>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "menu/archive_types.h"
#include "tests/support/fake_file.h"
#include "common/process_state.h"

namespace {

// A file whose type test accepts exactly the MIME types it is given; own_mime null: the host knows
// no type for it.
zv::gobj<NemoFileInfo> scripted_file(std::vector<std::string> accepted, const char *own_mime)
{
    zv::test::FakeFileSpec values;
    values.name = "file";
    values.uri = "file:///tmp/file";
    values.mime_type = own_mime ? own_mime : "";
    values.accepted_types = std::move(accepted);
    values.has_parent = false;
    return zv::gobj<NemoFileInfo>(zv::test::fake_file_new(values));
}

std::vector<std::string> asked(const zv::gobj<NemoFileInfo> &file)
{
    return zv::test::asked_types(file.get());
}

struct Row {
    const char *mime_type;
    int compressed;
    const char *extension;
};

// The table as the system defines it, in testing order.
const Row expected_rows[] = {
    {"application/x-7z-compressed", 1, ".7z"},
    {"application/x-7z-compressed-tar", 1, ".tar.7z"},
    {"application/x-ace", 1, ".ace"},
    {"application/x-alz", 1, ".alz"},
    {"application/x-ar", 1, ".ar"},
    {"application/x-arj", 1, ".arj"},
    {"application/x-bzip", 1, ".bz2"},
    {"application/x-bzip-compressed-tar", 1, ".tar.bz2"},
    {"application/x-bzip1", 1, ".bz"},
    {"application/x-bzip1-compressed-tar", 1, ".tar.bz"},
    {"application/vnd.ms-cab-compressed", 1, ".cab"},
    {"application/x-cbr", 1, ".cbr"},
    {"application/x-cbz", 1, ".cbz"},
    {"application/x-cd-image", 0, ".iso"},
    {"application/x-compress", 1, ".Z"},
    {"application/x-compressed-tar", 1, ".tar.gz"},
    {"application/x-cpio", 1, ".cpio"},
    {"application/x-deb", 1, ".deb"},
    {"application/x-ear", 1, ".ear"},
    {"application/x-ms-dos-executable", 0, ".exe"},
    {"application/x-gtar", 0, ".gz"},
    {"application/x-gzip", 1, ".gz"},
    {"application/x-gzpostscript", 1, ".gz"},
    {"application/x-java-archive", 1, ".jar"},
    {"application/x-lha", 1, ".lzh"},
    {"application/x-lhz", 1, ".lz"},
    {"application/x-lzip", 1, ".lz"},
    {"application/x-lzip-compressed-tar", 1, ".tar.lz"},
    {"application/x-lzma", 1, "lzma"},
    {"application/x-lzma-compressed-tar", 1, ".tar.lzma"},
    {"application/x-lzop", 1, ".lzo"},
    {"application/x-lzop-compressed-tar", 1, ".tar.lzo"},
    {"application/x-ms-wim", 1, ".wim"},
    {"application/x-rar", 1, ".rar"},
    {"application/x-rpm", 1, ".rpm"},
    {"application/x-rzip", 1, ".rz"},
    {"application/x-tar", 0, ".tar"},
    {"application/x-tarz", 1, ".tar.Z"},
    {"application/x-stuffit", 1, ".sit"},
    {"application/x-war", 1, ".war"},
    {"application/x-xz", 1, ".xz"},
    {"application/x-xz-compressed-tar", 1, ".tar.xz"},
    {"application/x-zip", 1, ".zip"},
    {"application/x-zip-compressed", 1, ".zip"},
    {"application/x-zoo", 1, ".zoo"},
    {"application/zip", 1, ".zip"},
    {"multipart/x-zip", 1, ".zip"},
};
static_assert(std::size(expected_rows) == ARCHIVE_TYPE_ROWS);

// The mime types of rows 1..count, the questions a walk that stops at row count asks.
std::vector<std::string> first_rows(size_t count)
{
    std::vector<std::string> mimes;
    for (size_t i = 0; i < count; ++i)
        mimes.push_back(expected_rows[i].mime_type);
    return mimes;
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

TEST_F(Classification, EveryRowMatchesAloneWithItsMimeTypeFlagAndExtension)
{
    for (size_t i = 0; i < ARCHIVE_TYPE_ROWS; ++i) {
        const Row &row = expected_rows[i];
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + row.mime_type);
        EXPECT_STREQ(archive_type_table[i].mime_type, row.mime_type);
        EXPECT_EQ(archive_type_table[i].compressed, row.compressed);
        EXPECT_STREQ(archive_type_table[i].extension, row.extension);

        auto file = scripted_file({row.mime_type}, row.mime_type);
        const MimeMatch match = get_file_mine_info(file.get());
        EXPECT_TRUE(match.matched);
        EXPECT_EQ(match.compressed, row.compressed == 1);
        EXPECT_FALSE(match.derived);
        // That very text of the table, not a copy.
        EXPECT_EQ(file_type, archive_type_table[i].extension);
        EXPECT_STREQ(file_type, row.extension);
        // Every earlier row was asked, in order, and none after the match.
        EXPECT_EQ(asked(file), first_rows(i + 1));
    }
}

TEST_F(Classification, TableEndsWithTheTerminatingRowWhichIsNeverAsked)
{
    const ArchiveType &end = archive_type_table[ARCHIVE_TYPE_ROWS];
    EXPECT_EQ(end.mime_type, nullptr);
    EXPECT_EQ(end.compressed, 0);
    EXPECT_EQ(end.extension, nullptr);

    auto file = scripted_file({}, "text/plain");
    get_file_mine_info(file.get());
    EXPECT_EQ(asked(file), first_rows(ARCHIVE_TYPE_ROWS));
}

TEST_F(Classification, FirstAcceptedRowWins)
{
    struct Case {
        std::vector<std::string> accepted;
        size_t row; // 1-based, as the table is numbered
        bool compressed;
    } cases[] = {
        {{"application/x-gzip", "application/x-gtar"}, 21, false},
        {{"application/x-lzma-compressed-tar", "application/x-lzma"}, 29, true},
        {{"multipart/x-zip", "application/zip", "application/x-zip"}, 43, true},
        {{"application/x-tar", "application/x-cd-image", "multipart/x-zip"}, 14, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("expected row " + std::to_string(c.row));
        file_type = nullptr;
        auto file = scripted_file(c.accepted, expected_rows[c.row - 1].mime_type);
        const MimeMatch match = get_file_mine_info(file.get());
        EXPECT_TRUE(match.matched);
        EXPECT_EQ(match.compressed, c.compressed);
        EXPECT_EQ(file_type, archive_type_table[c.row - 1].extension);
        EXPECT_EQ(asked(file), first_rows(c.row));
    }
}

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
        // A type the host database does not know still forms a content type of its own.
        {"application/x-7z-compressed", "application/x-zv-unheard-of", true},
        // No type of its own: nothing to compare, so a direct match, and no complaint.
        {"application/x-rar", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.accepted) + " / " + (c.own_mime ? c.own_mime : "(none)"));
        auto file = scripted_file({c.accepted}, c.own_mime);
        const MimeMatch match = get_file_mine_info(file.get());
        EXPECT_TRUE(match.matched);
        EXPECT_EQ(match.derived, c.derived);
    }
}

TEST_F(Classification, UnmatchedFileGivesThreeFalseFieldsAndLeavesFileTypeAlone)
{
    zv::gstr dir(g_get_current_dir());
    const char *unmatched[] = {"text/plain", "inode/directory", "application/x-zv-unheard-of", ""};
    const char *before[] = {nullptr, ".7z"};
    for (const char *previous : before) {
        for (const char *mime : unmatched) {
            SCOPED_TRACE(std::string("mime '") + mime + "', file_type " + (previous ? previous : "null"));
            file_type = previous;
            zv::gobj<NemoFileInfo> file(zv::test::fake_file_new(zv::test::local_file(dir.get(), "f", mime)));
            const MimeMatch match = get_file_mine_info(file.get());
            EXPECT_FALSE(match.matched);
            EXPECT_FALSE(match.compressed);
            EXPECT_FALSE(match.derived);
            EXPECT_EQ(file_type, previous);
        }
    }
}

TEST_F(Classification, FileTypeFollowsTheMostRecentMatch)
{
    auto zip = scripted_file({"application/zip"}, "application/zip");
    auto plain = scripted_file({}, "text/plain");
    auto seven = scripted_file({"application/x-7z-compressed"}, "application/x-7z-compressed");

    get_file_mine_info(zip.get());
    EXPECT_EQ(file_type, archive_type_table[45].extension);
    get_file_mine_info(plain.get());
    EXPECT_EQ(file_type, archive_type_table[45].extension);
    get_file_mine_info(seven.get());
    EXPECT_EQ(file_type, archive_type_table[0].extension);
}

TEST_F(Classification, TracesOnlyWithDebugAndWordForWord)
{
    auto zip = scripted_file({"application/zip"}, "application/zip");
    auto plain = scripted_file({}, "text/plain");
    const std::string call = "....get_file_mine_info.....call...call...\n";

    struct Step {
        int debug;
        NemoFileInfo *file;
        std::string trace;
    } steps[] = {
        {0, plain.get(), ""},
        {0, zip.get(), ""}, // the first match in the process, made silently
        {1, plain.get(), call},
        // Every later match reports a set file_type, even with the same extension.
        {1, zip.get(), call + "....file_type isnot!=NULL.....get..is===.zip...\n"},
        {1, zip.get(), call + "....file_type isnot!=NULL.....get..is===.zip...\n"},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        DEBUG = steps[i].debug;
        ::testing::internal::CaptureStdout();
        get_file_mine_info(steps[i].file);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), steps[i].trace);
    }

    // The first match in the process says so.
    file_type = nullptr;
    DEBUG = 1;
    ::testing::internal::CaptureStdout();
    get_file_mine_info(zip.get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), call + "....file_type=NULL.....get..is===.zip...\n");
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
        size_t row; // 1-based; 0: no row matches
        bool compressed;
        bool derived;
    } cases[] = {
        {"a.zip", 43, true, false}, // application/zip is also known as application/x-zip
        {"a.tar.gz", 16, true, false},
        {"a.tar", 21, false, false},  // application/x-gtar is an alias of application/x-tar
        {"a.tar.xz", 41, true, true}, // a kind of application/x-xz, which comes first
        {"a.7z", 1, true, false},
        {"a.iso", 14, false, false},
        {"a.deb", 18, true, false}, // application/x-deb is an alias of the Debian package type
        {"a.docx", 43, true, true}, // a kind of zip
        {"notes.txt", 0, false, false},
        {"folder", 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        file_type = nullptr;
        zv::gobj<NemoFileInfo> file(zv::test::fake_file_new_for_path(path(c.name).c_str()));
        const MimeMatch match = get_file_mine_info(file.get());
        EXPECT_EQ(match.matched, c.row != 0);
        EXPECT_EQ(match.compressed, c.compressed);
        EXPECT_EQ(match.derived, c.derived);
        EXPECT_EQ(file_type, c.row ? archive_type_table[c.row - 1].extension : nullptr);
    }
}

} // namespace
