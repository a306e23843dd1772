// Archives built to write outside the destination: nothing may appear outside it, and every
// entry left out is reported by name.
#include <algorithm>
#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

#include "harness.hpp"

namespace zorvik::test {
namespace {

struct Hostile {
    Entry entry;
    bool zip_can_hold; // zip has no hard links or device nodes
};

TEST(Hostile, NothingAppearsOutsideTheDestinationAndEveryRefusalIsReported)
{
    // A zip in Deflate64 is decoded by 7-Zip, a tar cut in two is read as a set of volumes: their
    // entries must meet the same checks.
    for (const std::string kind : {"tar", "tar in two volumes", "zip", "zip decoded by 7-Zip"}) {
        SCOPED_TRACE(kind);
        const bool zip = kind.compare(0, 3, "zip") == 0;
        TempDir tmp;
        const std::string dest = tmp / "dest";
        const std::string outside = tmp / "outside.txt";
        write_file(outside, "outside");
        // Paths into our own folder, so that a write through them would show up here.
        const std::string abs = tmp / "abs-evil";
        const std::string through_root = tmp.path().substr(1) + "/through-root";

        const std::vector<Hostile> refused = {
            {{"../evil", 'f', 0644, "x"}, true},
            {{"a/../../evil2", 'f', 0644, "x"}, true},
            {{abs, 'f', 0644, "x"}, true},
            {{"root", 'l', 0777, "", "/"}, true},
            {{"root/" + through_root, 'f', 0644, "x"}, true},
            {{"up", 'l', 0777, "", ".."}, true},
            {{"up/through-up", 'f', 0644, "x"}, true},
            {{"sub/climb", 'l', 0777, "", "../../outside.txt"}, true},
            {{"hard", 'h', 0644, "", "../outside.txt"}, false},
            {{"hard-abs", 'h', 0644, "", outside}, false},
            {{"null", 'c', 0666}, false},
        };
        const std::vector<Entry> good = {
            {"sub/", 'd', 0755},
            {"sub/good.txt", 'f', 0644, "good"},
            {"sub/inner", 'l', 0777, "", "good.txt"},
            {"sub/deeper/back", 'l', 0777, "", "../good.txt"},
        };
        std::vector<Entry> entries = good;
        for (const Hostile &h : refused)
            if (!zip || h.zip_can_hold)
                entries.push_back(h.entry);
        entries.push_back({"sub/inner/behind-a-link", 'f', 0644, "x"});
        if (!zip)
            entries.push_back({"sub/good-hard", 'h', 0644, "", "sub/good.txt"});

        const std::string archive = tmp / (zip ? "evil.zip" : "evil.tar");
        if (kind == "zip decoded by 7-Zip")
            make_raw_zip(archive, entries, true, true);
        else
            make_archive(archive, zip ? ARCHIVE_FORMAT_ZIP : ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                         ARCHIVE_FILTER_NONE, entries);
        std::string picked = archive;
        if (kind == "tar in two volumes") {
            const std::string whole = read_file(archive);
            write_file(archive + ".001", whole.substr(0, whole.size() / 2));
            write_file(archive + ".002", whole.substr(whole.size() / 2));
            ASSERT_EQ(unlink(archive.c_str()), 0);
            picked = archive + ".002";
        }
        Outcome x = run_zorvik({uri(picked), "--extract-to=" + uri(dest)});

        EXPECT_EQ(x.status, 3) << x.err;
        const std::vector<std::string> given = kind == "tar in two volumes"
            ? std::vector<std::string>{"evil.tar.001", "evil.tar.002"}
            : std::vector<std::string>{zip ? "evil.zip" : "evil.tar"};
        std::vector<std::string> expected_here = {"dest", "outside.txt"};
        expected_here.insert(expected_here.end(), given.begin(), given.end());
        std::sort(expected_here.begin(), expected_here.end());
        EXPECT_EQ(list_dir(tmp.path()), expected_here);
        EXPECT_EQ(read_file(outside), "outside");
        struct stat st;
        ASSERT_EQ(stat(outside.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << "a hard link reached the file outside";
        std::vector<std::string> expected = {"sub", "sub/deeper", "sub/deeper/back", "sub/good.txt",
                                             "sub/inner"};
        if (!zip)
            expected.push_back("sub/good-hard");
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> got;
        for (const auto &[name, node] : snapshot(dest))
            got.push_back(name);
        EXPECT_EQ(got, expected) << (zip ? "zip" : "tar");
        EXPECT_EQ(read_file(dest + "/sub/deeper/back"), "good");

        for (const Hostile &h : refused) {
            if (!zip || h.zip_can_hold) {
                EXPECT_NE(x.err.find("\"" + h.entry.name + "\""), std::string::npos)
                    << h.entry.name << " not reported in:\n"
                    << x.err;
            }
        }
        EXPECT_NE(x.err.find("\"sub/inner/behind-a-link\""), std::string::npos) << x.err;
    }
}

// A zip whose entries after the first have names marked UTF-8 that are not: libarchive gives no name
// at all for them. Made by changing the names "x" and "y" of a zip in place, in both its headers.
std::string zip_with_unreadable_names(const std::string &path)
{
    make_archive(path, ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                 {{"ok.txt", 'f', 0644, "ok"}, {"x", 'f', 0644, "bad one"}, {"y", 'f', 0644, "bad two"}});
    std::string zip = read_file(path);
    for (const auto &[signature, name_at, flags_at, length_at] :
         {std::tuple<std::string, size_t, size_t, size_t>{"PK\x03\x04", 30, 6, 26},
          {"PK\x01\x02", 46, 8, 28}})
        for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
            const size_t length = size_t(uint8_t(zip[at + length_at])) |
                size_t(uint8_t(zip[at + length_at + 1])) << 8;
            char &first = zip[at + name_at];
            if (length != 1 || (first != 'x' && first != 'y'))
                continue;
            first = first == 'x' ? '\xff' : '\xfe';
            zip[at + flags_at + 1] = char(zip[at + flags_at + 1] | 0x08); // bit 11: the name is UTF-8
        }
    write_file(path, zip);
    return zip;
}

// No entry vanishes in silence: one whose name is empty or names the destination itself is left
// out with a note, and each one whose name cannot be read is named by where it is in the archive,
// in the notes and in the listing.
TEST(Hostile, EntriesWithoutAUsableNameAreEachReportedAndNothingVanishes)
{
    TempDir tmp;
    make_archive(tmp / "nameless.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{".", 'f', 0644, "dot"},
                  {"./.", 'f', 0644, "dot dot"},
                  {"./", 'd', 0755},
                  {"kept.txt", 'f', 0644, "k"}});
    Outcome x = run_zorvik({uri(tmp / "nameless.tar"), "--extract-to=" + uri(tmp / "out")});
    EXPECT_EQ(x.status, 3) << x.err;
    EXPECT_EQ(list_dir(tmp / "out"), std::vector<std::string>{"kept.txt"});
    for (const char *note :
         {"\".\" in \"nameless.tar\" was not extracted", "\"./.\" in \"nameless.tar\" was not extracted"})
        EXPECT_NE(x.err.find(note), std::string::npos) << note << " not in:\n" << x.err;

    zip_with_unreadable_names(tmp / "names.zip");
    Outcome z = run_zorvik({uri(tmp / "names.zip"), "--extract-to=" + uri(tmp / "zip-out")});
    EXPECT_EQ(z.status, 3) << z.err;
    EXPECT_EQ(list_dir(tmp / "zip-out"), std::vector<std::string>{"ok.txt"});
    for (const char *note :
         {"Entry 2 of \"names.zip\" was not extracted", "Entry 3 of \"names.zip\" was not extracted"})
        EXPECT_NE(z.err.find(note), std::string::npos) << note << " not in:\n" << z.err;
    Outcome listing = run_zorvik({uri(tmp / "names.zip")});
    EXPECT_EQ(listing.status, 0) << listing.err;
    for (const char *line :
         {"(entry 2, whose name cannot be read)\n", "(entry 3, whose name cannot be read)\n"})
        EXPECT_NE(listing.out.find(line), std::string::npos) << line << " not in:\n" << listing.out;
}

} // namespace
} // namespace zorvik::test
