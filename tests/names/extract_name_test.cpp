// The extraction folder name (get_file_name_no_dail, name_after_cute) and the quoted parent (GetPath).
#include <cstdio>
#include <cstring>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "menu/archive_types.hpp"
#include "module/exported.h"
#include "common/process_state.hpp"

namespace {

// The helpers read process-wide state; every test leaves it as the module has it at load.
class ExtractName : public testing::Test {
protected:
    // name_after_cute is not reset here, so a test that stores a name has to put it back to null
    // itself.
    void TearDown() override
    {
        file_type = nullptr;
        DEBUG = 0;
    }
};

// Tells who owns the result: only an allocated one may be freed, while shared_empty is the
// constant zv::no_extension itself.
enum class Kind { null, shared_empty, allocated };

struct StripCase {
    const char *name; // null: no name
    const char *type; // what file_type points at
    Kind kind;
    const char *expected;
    const char *trace; // with DEBUG on; nothing is written with it off
};

// The name is cut at the start of the last exact-case match, wherever that match stands. In
// "report.zip.part" the match is at 6, so ".part" goes as well and "report" is left; "old.zip.zip"
// loses only its second ".zip". The type is taken literally, so "lzma" without a dot leaves "x.".
// The "find" and "return" lines of the trace appear only when there was a match.
const StripCase strip_cases[] = {
    {"photos.zip", ".zip", Kind::allocated, "photos",
     "...source...not...null\n...source=photos.zip\n...file_type=.zip\n"
     "...find...not...null\n.......return....photos\n"},
    {"backup.tar.gz", ".tar.gz", Kind::allocated, "backup",
     "...source...not...null\n...source=backup.tar.gz\n...file_type=.tar.gz\n"
     "...find...not...null\n.......return....backup\n"},
    {"old.zip.zip", ".zip", Kind::allocated, "old.zip",
     "...source...not...null\n...source=old.zip.zip\n...file_type=.zip\n"
     "...find...not...null\n.......return....old.zip\n"},
    {"report.zip.part", ".zip", Kind::allocated, "report",
     "...source...not...null\n...source=report.zip.part\n...file_type=.zip\n"
     "...find...not...null\n.......return....report\n"},
    {"PHOTOS.ZIP", ".zip", Kind::shared_empty, "",
     "...source...not...null\n...source=PHOTOS.ZIP\n...file_type=.zip\n"},
    {"x.lzma", "lzma", Kind::allocated, "x.",
     "...source...not...null\n...source=x.lzma\n...file_type=lzma\n"
     "...find...not...null\n.......return....x.\n"},
    {".zip", ".zip", Kind::allocated, "",
     "...source...not...null\n...source=.zip\n...file_type=.zip\n"
     "...find...not...null\n.......return....\n"},
    {"photos.zip", nullptr, Kind::null, nullptr, ""},
    {nullptr, ".zip", Kind::shared_empty, "", ""},
};

TEST_F(ExtractName, StripsTheLastOccurrenceOfTheMatchedExtensionAndTracesUnderDebug)
{
    // Both settings run over the same rows, so tracing must not change any result.
    for (const int debug : {0, 1}) {
        for (const auto &c : strip_cases) {
            SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " / " + (c.type ? c.type : "(null)") +
                         " / DEBUG=" + std::to_string(debug));
            DEBUG = debug;
            file_type = c.type;
            // Text still waiting in the stdio buffer would otherwise land in the capture and spoil
            // the comparison. The flush after the call pushes the helper's own output out before
            // the capture is read.
            fflush(stdout);
            testing::internal::CaptureStdout();
            char *result = get_file_name_no_dail(c.name);
            fflush(stdout);
            const std::string trace = testing::internal::GetCapturedStdout();
            EXPECT_EQ(trace, debug ? c.trace : "");

            switch (c.kind) {
            case Kind::null: EXPECT_EQ(result, nullptr); break;
            // The pointer is compared, not the text, because the name ".zip" gives an allocated
            // text that is empty too and must be freed.
            case Kind::shared_empty: EXPECT_EQ(result, zv::no_extension); break;
            case Kind::allocated: {
                // Ownership is taken before the checks, so the text is released even when an
                // assertion ends the test early.
                zv::gstr owned(result);
                ASSERT_NE(result, nullptr);
                EXPECT_NE(result, zv::no_extension);
                EXPECT_STREQ(result, c.expected);
                break;
            }
            }
        }
    }
}

TEST_F(ExtractName, FoundNamesAreNewTextsEachTimeAndMissingOnesTheSameSharedText)
{
    file_type = ".zip";
    zv::gstr first(get_file_name_no_dail("photos.zip"));
    zv::gstr second(get_file_name_no_dail("photos.zip"));
    EXPECT_STREQ(first.get(), second.get());
    EXPECT_NE(first.get(), second.get());

    // Two different names without a match yield one address, so these results are compared without
    // being owned or freed.
    EXPECT_EQ(get_file_name_no_dail("photos.rar"), get_file_name_no_dail("notes.txt"));
}

// Whether only allocated values are released shows under AddressSanitizer: releasing the shared
// empty text is a bad free, a value never released is a leak, one released twice a double free.
TEST_F(ExtractName, StoringReleasesOnlyAnAllocatedPreviousValue)
{
    file_type = ".zip";
    auto *none = const_cast<char *>(zv::no_extension);
    zv::store_extraction_name(nullptr);
    zv::store_extraction_name(none);                                // over null
    zv::store_extraction_name(get_file_name_no_dail("photos.zip")); // over the shared empty text
    zv::store_extraction_name(get_file_name_no_dail("backup.zip")); // over an allocated text
    EXPECT_STREQ(name_after_cute, "backup");
    // Storing the pointer already held must keep it; releasing the previous value first would
    // leave name_after_cute pointing at freed memory.
    zv::store_extraction_name(name_after_cute); // the value it already owns
    EXPECT_STREQ(name_after_cute, "backup");
    zv::store_extraction_name(none);
    EXPECT_EQ(name_after_cute, zv::no_extension);
    zv::store_extraction_name(get_file_name_no_dail("old.zip"));
    // Storing null releases "old" and leaves the variable null, so nothing is left over for a
    // later test.
    zv::store_extraction_name(nullptr);
    EXPECT_EQ(name_after_cute, nullptr);
}

// Wraps the text in single quotes and writes a quote inside it as '\'' in the way a shell reads
// it. The std::string is a copy made before the quoted text is freed.
std::string quoted(const char *text)
{
    zv::gstr q(g_shell_quote(text));
    return q.get();
}

struct PathCase {
    const char *what;
    std::string source, expected;
};

TEST(GetPath, ClosesTheQuoteAtTheLastSlashWithinTheSourcesLength)
{
    const PathCase cases[] = {
        {"quoted file URI", "'file:///home/user/photos'", "'file:///home/user'"},
        {"name in the root folder", "'file:////photos'", "'file:///'"},
        {"joined text ending in a slash", "'file:///home/user/'", "'file:///home/user'"},
        {"only slash is the first byte", "/photos", "'"},
        {"escaped quote in the parent", quoted("file:///home/it's/photos"), "'file:///home/it'\\''s'"},
        {"quote in the name is cut away", quoted("file:///home/user/it's"), "'file:///home/user'"},
        {"not quoted", "file:///home/user/photos", "file:///home/user'"},
        {"no slash", "photos", "photos"},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Room for the source and its terminator, then guard bytes that must stay untouched.
        const size_t room = c.source.size() + 1;
        // The result never outgrows the source, since the quote takes the place of the slash. The
        // eight extra bytes show a write past that room even in a build without AddressSanitizer.
        std::string buffer(room + 8, '#');
        GetPath(c.source.c_str(), buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.expected.c_str());
        EXPECT_EQ(buffer.substr(room), std::string(8, '#'));
    }
}

} // namespace
