// Archives built to write outside the destination: nothing may appear outside it, and every
// entry left out is reported by name.
#include <algorithm>
#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

} // namespace
} // namespace zorvik::test
