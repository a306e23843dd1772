// Archives built to write outside the destination: nothing may appear outside it, and every
// entry left out is reported by name.
#include <algorithm>
#include <archive.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "harness.hpp"
#include "zorvik/engine/extract.hpp"

namespace zorvik::test {
namespace {

struct Hostile {
    Entry entry;
    bool all_can_hold; // zip and 7z hold no hard links or device nodes
};

// The ways an archive comes in: each one reads its entries otherwise (libarchive as a stream, a
// set of volumes read as one, names decoded from a code page, 7-Zip decoding what libarchive
// cannot), and every one must meet the same checks.
struct Way {
    const char *what;
    std::string archive; // its name; a set of volumes is ARCHIVE.001, ARCHIVE.002
    enum Maker { libarchive, raw_zip, raw_zip_deflate64, seven_zip_encrypted } maker;
    bool volumes = false; // cut in two, as 7-Zip's -v cuts
    bool legacy = false;  // the names of the refused files end in "ö" in CP437, the UTF-8 flag clear
};

const Way ways[] = {
    {"tar", "evil.tar", Way::libarchive},
    {"tar in two volumes", "evil.tar", Way::libarchive, true},
    {"zip", "evil.zip", Way::libarchive},
    {"zip decoded by 7-Zip", "evil.zip", Way::raw_zip_deflate64},
    {"zip in two volumes", "evil.zip", Way::libarchive, true},
    {"zip with names in a DOS code page", "evil.zip", Way::raw_zip, false, true},
    {"7z with encrypted names, decoded by 7-Zip with its password", "evil.7z", Way::seven_zip_encrypted},
    {"the same 7z in two volumes", "evil.7z", Way::seven_zip_encrypted, true},
};

// 7-Zip stores what it finds on disk, under the path it is given: each entry is laid out alone in
// a folder of its own and added to the archive in a pass of its own, so that a link and an entry
// through it can both be made, in this order. An entry above the folder or at an absolute path is
// made there for the moment of its pass.
void make_with_7zip(const std::string &archive, const std::vector<Entry> &entries)
{
    for (const Entry &e : entries) {
        TempDir stage;
        const std::string work = stage / "work";
        std::string name = e.name;
        if (name.size() > 1 && name.back() == '/')
            name.pop_back();
        const std::string at = name[0] == '/' ? name : work + "/" + name;
        ASSERT_EQ(run_command({"mkdir", "-p", work, at.substr(0, at.rfind('/'))}).status, 0);
        if (e.kind == 'd')
            ASSERT_EQ(mkdir(at.c_str(), e.perm), 0);
        else if (e.kind == 'l')
            ASSERT_EQ(symlink(e.target.c_str(), at.c_str()), 0);
        else
            write_file(at, e.data, e.perm);
        Outcome made = run_command({"env", "-C", work, seven_zip(), "a", "-bso0", "-snl", "-spf", "-pSecret",
                                    "-mhe=on", archive, name});
        if (name[0] == '/')
            unlink(at.c_str());
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
}

// The program's exit status and what it says, from a run in this process with the password given
// as a window would give it.
Outcome extract_with_password(const std::string &archive, const std::string &dest)
{
    Job job;
    job.ask_password = [](const std::string &, bool again) -> std::optional<std::string> {
        if (again)
            return std::nullopt;
        return "Secret";
    };
    const ExtractOutcome done = extract_archives({{archive, dest, {}}}, job);
    Outcome x;
    x.status = !done.failures.empty() ? 1 : job.notes().empty() ? 0 : 3;
    for (const auto &list : {done.failures, job.notes()})
        for (const std::string &line : list)
            x.err += line + "\n";
    return x;
}

TEST(Hostile, NothingAppearsOutsideTheDestinationAndEveryRefusalIsReported)
{
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        const bool tar = way.archive == "evil.tar";
        TempDir tmp;
        const std::string dest = tmp / "dest";
        const std::string outside = tmp / "outside.txt";
        write_file(outside, "outside");
        // Paths into our own folder, so that a write through them would show up here.
        const std::string abs = tmp / "abs-evil";
        const std::string through_root = tmp.path().substr(1) + "/through-root";

        std::vector<Hostile> refused = {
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
        std::vector<Entry> entries = {
            {"sub/", 'd', 0755},
            {"sub/good.txt", 'f', 0644, "good"},
            {"sub/inner", 'l', 0777, "", "good.txt"},
            {"sub/deeper/back", 'l', 0777, "", "../good.txt"},
        };
        std::vector<std::string> shown; // the refused names, as the report gives them
        for (Hostile &h : refused) {
            if (!tar && !h.all_can_hold)
                continue;
            shown.push_back(h.entry.name + (way.legacy && h.entry.kind == 'f' ? "ö" : ""));
            if (way.legacy && h.entry.kind == 'f')
                h.entry.name += "\x94";
            entries.push_back(h.entry);
        }
        entries.push_back({"sub/inner/behind-a-link", 'f', 0644, "x"});
        if (tar)
            entries.push_back({"sub/good-hard", 'h', 0644, "", "sub/good.txt"});
        if (way.legacy)
            entries.push_back({"sub/Gr\x94\xe1"
                               "e.txt",
                               'f', 0644, "size"});

        const std::string archive = tmp / way.archive;
        switch (way.maker) {
        case Way::libarchive:
            make_archive(archive, tar ? ARCHIVE_FORMAT_TAR_PAX_RESTRICTED : ARCHIVE_FORMAT_ZIP,
                         ARCHIVE_FILTER_NONE, entries);
            break;
        case Way::raw_zip:
        case Way::raw_zip_deflate64:
            make_raw_zip(archive, entries, way.maker == Way::raw_zip_deflate64, !way.legacy);
            break;
        case Way::seven_zip_encrypted: make_with_7zip(archive, entries); break;
        }
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        std::string picked = archive;
        std::vector<std::string> given = {way.archive};
        if (way.volumes) {
            const std::string whole = read_file(archive);
            write_file(archive + ".001", whole.substr(0, whole.size() / 2));
            write_file(archive + ".002", whole.substr(whole.size() / 2));
            ASSERT_EQ(unlink(archive.c_str()), 0);
            picked = archive + ".002";
            given = {way.archive + ".001", way.archive + ".002"};
        }
        Outcome x = way.maker == Way::seven_zip_encrypted
            ? extract_with_password(picked, dest)
            // In a language of Latin letters, so that names outside UTF-8 are read in CP437 whatever
            // the caller's language.
            : run_command(
                  {"env", "LC_ALL=C.UTF-8", ZORVIK_PROGRAM, uri(picked), "--extract-to=" + uri(dest)});

        EXPECT_EQ(x.status, 3) << x.err;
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
        if (tar)
            expected.push_back("sub/good-hard");
        if (way.legacy)
            expected.push_back("sub/Größe.txt");
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> got;
        for (const auto &[name, node] : snapshot(dest))
            got.push_back(name);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(read_file(dest + "/sub/deeper/back"), "good");

        for (const std::string &name : shown)
            EXPECT_NE(x.err.find("\"" + name + "\""), std::string::npos) << name << " not reported in:\n"
                                                                         << x.err;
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
// out with a note, and each one whose name cannot be read is named by where it is in the archive
// and, where the archive holds them, by its name's bytes, in the notes and in the listing.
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
    // The library gives no name; the bytes come from the zip's own directory, escaped.
    for (const char *note :
         {"Entry 2 of \"names.zip\" was not extracted: its name, \"\\xff\", is not valid UTF-8.",
          "Entry 3 of \"names.zip\" was not extracted: its name, \"\\xfe\", is not valid UTF-8."})
        EXPECT_NE(z.err.find(note), std::string::npos) << note << " not in:\n" << z.err;
    Outcome listing = run_zorvik({uri(tmp / "names.zip")});
    EXPECT_EQ(listing.status, 0) << listing.err;
    for (const char *line : {"(entry 2, whose name \"\\xff\" is not valid UTF-8)\n",
                             "(entry 3, whose name \"\\xfe\" is not valid UTF-8)\n"})
        EXPECT_NE(listing.out.find(line), std::string::npos) << line << " not in:\n" << listing.out;
}

} // namespace
} // namespace zorvik::test
