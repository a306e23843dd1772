// The archives people receive: zip names in the code page of the writer's Windows, sets of
// volumes, and what only 7-Zip decodes (encrypted 7z, Deflate64, newer 7z filters). Fixtures are
// made here, by 7zz and zip where those programs make them, byte by byte where a name must be
// written raw.
#include <algorithm>
#include <archive.h>
#include <clocale>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"
#include "zorvik/engine/extract.hpp"
#include "zorvik/engine/name_encoding.hpp"
#include "zorvik/engine/volumes.hpp"

namespace zorvik::test {
namespace {

// The program in `locale`, with a PATH of the test's own when `path` is given.
Outcome run_in(const std::string &locale, const std::vector<std::string> &args, const std::string &path = "")
{
    std::vector<std::string> command = {"env", "LC_ALL=" + locale};
    if (!path.empty())
        command.push_back("PATH=" + path);
    command.push_back(ZORVIK_PROGRAM);
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command);
}

bool locale_exists(const std::string &name)
{
    locale_t l = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (l == nullptr)
        return false;
    freelocale(l);
    return true;
}

std::vector<std::string> names_below(const std::string &root)
{
    std::vector<std::string> names;
    for (const auto &[rel, node] : snapshot(root))
        names.push_back(rel);
    return names;
}

TEST(LegacyNames, ZipNamesWithoutTheFlagAreReadInTheCodePageOfTheUserLanguage)
{
    // "季度报告.txt" from a Chinese Windows, "Größe.txt" from DOS, and a UTF-8 name without the flag.
    const std::string gbk = "\xbc\xbe\xb6\xc8\xb1\xa8\xb8\xe6.txt";
    const std::string cp437 = "Gr\x94\xe1"
                              "e.txt";
    const std::vector<Entry> entries = {
        {gbk, 'f', 0644, "report"}, {cp437, 'f', 0644, "size"}, {"ütf.txt", 'f', 0644, "utf"}};
    struct Case {
        const char *locale;
        std::vector<std::string> names; // sorted
    } cases[] = {
        {"C.UTF-8", {"Größe.txt", "ütf.txt", "╝╛╢╚▒¿╕µ.txt"}},
        {"zh_CN.UTF-8", {"Gr斸e.txt", "ütf.txt", "季度报告.txt"}},
    };
    for (const Case &c : cases) {
        if (!locale_exists(c.locale)) {
            ADD_FAILURE() << c.locale << " is not generated (tools/install-deps.sh makes it)";
            continue;
        }
        // libarchive reads the stored zip, 7-Zip the Deflate64 one: the same names either way.
        for (bool deflate64 : {false, true}) {
            SCOPED_TRACE(std::string(c.locale) + (deflate64 ? ", Deflate64" : ", stored"));
            TempDir tmp;
            make_raw_zip(tmp / "names.zip", entries, deflate64);
            Outcome x = run_in(c.locale, {uri(tmp / "names.zip"), "--extract-to=" + uri(tmp / "out")});
            ASSERT_EQ(x.status, 0) << x.err;
            EXPECT_EQ(names_below(tmp / "out"), c.names);
            Outcome l = run_in(c.locale, {uri(tmp / "names.zip")});
            for (const auto &name : c.names)
                EXPECT_NE(l.out.find(name), std::string::npos) << name << " not in\n" << l.out;
        }
    }
}

TEST(LegacyNames, EachLanguageHasTheCodePageOfItsWindows)
{
    const std::pair<const char *, const char *> cases[] = {
        {"zh_CN.UTF-8", "GB18030"}, {"zh_SG", "GB18030"}, {"zh_TW.UTF-8", "CP950"}, {"zh_HK", "CP950"},
        {"ja_JP.UTF-8", "CP932"},   {"ko_KR", "CP949"},   {"ru_RU.UTF-8", "CP866"}, {"uk_UA", "CP866"},
        {"de_DE.UTF-8", "CP437"},   {"C", "CP437"},
    };
    for (const auto &[language, encoding] : cases)
        EXPECT_EQ(name_encoding_for_language(language), encoding) << language;
    // A name that cannot be read in the code page either keeps its bytes: nothing is lost.
    EXPECT_EQ(decode_name("\x81", "CP932"), "\x81");
    EXPECT_EQ(decode_name("\x93\xfa\x96\x7b.txt", "CP932"), "日本.txt");
}

// Adding to such a zip writes its old names as UTF-8, as the user's code page reads them: the
// new archive reads back the same in every language. A name that code page cannot read would
// be written as its bytes marked UTF-8, which no reader takes: then nothing is added.
TEST(LegacyNames, AddingToAZipKeepsItsNamesAsTheCodePageReadsThemOrAddsNothing)
{
    const std::vector<Entry> entries = {{"caf\xe9.txt", 'f', 0644, "latin-1"}, {"ok.txt", 'f', 0644, "ok"}};
    struct Case {
        const char *locale;
        int status;
        std::vector<std::string> names; // sorted, as the archive then extracts in any language
    } cases[] = {
        {"C.UTF-8", 0, {"cafΘ.txt", "new.txt", "ok.txt"}}, // CP437 reads every byte
        {"ja_JP.UTF-8", 1, {}},                            // 0xE9 '.' is no character of CP932
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        if (!locale_exists(c.locale)) {
            ADD_FAILURE() << c.locale << " is not generated (tools/install-deps.sh makes it)";
            continue;
        }
        TempDir tmp;
        make_raw_zip(tmp / "old.zip", entries);
        const std::string before = read_file(tmp / "old.zip");
        write_file(tmp / "new.txt", "new");
        Outcome add = run_in(c.locale, {uri(tmp / "new.txt"), "--add-to", uri(tmp / "old.zip")});
        ASSERT_EQ(add.status, c.status) << add.err;
        if (c.status != 0) {
            EXPECT_EQ(read_file(tmp / "old.zip"), before);
            for (const char *said : {"\"caf\\xe9.txt\"", "CP932"})
                EXPECT_NE(add.err.find(said), std::string::npos) << said << " not in:\n" << add.err;
            EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"new.txt", "old.zip"}));
            continue;
        }
        for (const char *reader_locale : {"C.UTF-8", "ja_JP.UTF-8"}) {
            remove_tree(tmp / "out");
            Outcome x = run_in(reader_locale, {uri(tmp / "old.zip"), "--extract-to=" + uri(tmp / "out")});
            ASSERT_EQ(x.status, 0) << reader_locale << ": " << x.err;
            EXPECT_EQ(names_below(tmp / "out"), c.names) << reader_locale;
        }
        EXPECT_EQ(read_file(tmp / "out/cafΘ.txt"), "latin-1");
        Outcome test = run_command({seven_zip(), "t", tmp / "old.zip"});
        EXPECT_EQ(test.status, 0) << test.out << test.err;
    }
}

// `command` run in the folder `dir`.
void make_in(const std::string &dir, std::vector<std::string> command)
{
    command.insert(command.begin(), {"env", "-C", dir});
    Outcome r = run_command(command);
    ASSERT_EQ(r.status, 0) << command[3] << ": " << r.out << r.err;
}

struct VolumeFixture {
    const char *what;
    std::vector<std::string> make; // run in the test's folder, which holds "a.bin", "b.txt" and "link"
    std::string pick;              // the volume the user picks
    std::string first;
    std::string missing_middle; // a volume whose absence the names show
    std::string missing_end;    // one whose absence only the archive's own records show
};

const std::vector<VolumeFixture> volume_fixtures = {
    {"7z volumes by 7zz",
     {seven_zip(), "a", "-bso0", "-snl", "-mx=0", "-v40k", "set.7z", "a.bin", "b.txt", "link"},
     "set.7z.002",
     "set.7z.001",
     "set.7z.002",
     "set.7z.004"},
    {"zip volumes by 7zz",
     {seven_zip(), "a", "-bso0", "-snl", "-tzip", "-mx=0", "-v40k", "set.zip", "a.bin", "b.txt", "link"},
     "set.zip.003",
     "set.zip.001",
     "set.zip.002",
     ""},
    {"spanned zip by zip -s",
     {"zip", "-q", "-y", "-0", "-s", "64k", "set.zip", "a.bin", "b.txt", "link"},
     "set.z02",
     "set.z01",
     "set.z02",
     "set.zip"},
};

// The sources in `dir/src`, and the volumes made of them in `dir`.
void make_volumes(const std::string &dir, const VolumeFixture &f)
{
    mkdir((dir + "/src").c_str(), 0755);
    // A program and a link, whose mode and kind only the archive's central records keep.
    write_file(dir + "/src/a.bin", noise(150000, 7), 0755);
    write_file(dir + "/src/b.txt", "the text beside it\n");
    ASSERT_EQ(symlink("b.txt", (dir + "/src/link").c_str()), 0);
    std::vector<std::string> command = f.make;
    for (auto &arg : command)
        if (arg.rfind("set.", 0) == 0)
            arg = "../" + arg;
    make_in(dir + "/src", command);
}

TEST(Volumes, AnyVolumeOpensTheWholeSetInOrder)
{
    for (const VolumeFixture &f : volume_fixtures) {
        SCOPED_TRACE(f.what);
        TempDir tmp;
        make_volumes(tmp.path(), f);
        const Tree sources = snapshot(tmp / "src");
        ASSERT_EQ(sources.size(), 3u);
        Outcome x = run_zorvik({uri(tmp / f.pick), "--extract-to=" + uri(tmp / "out")});
        ASSERT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(snapshot(tmp / "out"), sources);
        // Without 7-Zip, libarchive alone still gives every file's data.
        mkdir((tmp / "bin").c_str(), 0755);
        x = run_in("C.UTF-8", {uri(tmp / f.pick), "--extract-to=" + uri(tmp / "alone")}, tmp / "bin");
        ASSERT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(read_file(tmp / "alone/a.bin"), read_file(tmp / "src/a.bin"));
        EXPECT_EQ(read_file(tmp / "alone/b.txt"), read_file(tmp / "src/b.txt"));
        // Extract Here: the folder of its own is named after the set, not after the volume.
        x = run_zorvik({uri(tmp / f.pick), "--extract-to=" + uri(tmp.path())});
        ASSERT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(snapshot(tmp / "set"), sources);
        Outcome l = run_zorvik({uri(tmp / f.pick)});
        EXPECT_EQ(l.status, 0) << l.err;
        EXPECT_NE(l.out.find("a.bin"), std::string::npos) << l.out;
        EXPECT_NE(l.out.find("b.txt"), std::string::npos) << l.out;
    }
    // rar's sets, by their names alone (no rar tool here to make real ones).
    TempDir rar;
    for (const char *name :
         {"new.part1.rar", "new.part2.rar", "new.part3.rar", "old.rar", "old.r00", "old.r01"})
        write_file(rar / name, "x");
    EXPECT_EQ(
        volume_set(rar / "new.part2.rar").paths,
        (std::vector<std::string>{rar / "new.part1.rar", rar / "new.part2.rar", rar / "new.part3.rar"}));
    EXPECT_EQ(volume_set(rar / "old.r01").paths,
              (std::vector<std::string>{rar / "old.rar", rar / "old.r00", rar / "old.r01"}));
    for (const char *gone : {"new.part2.rar", "old.rar"}) {
        ASSERT_EQ(unlink((rar / gone).c_str()), 0);
        try {
            volume_set(rar / (gone[0] == 'n' ? "new.part3.rar" : "old.r00"));
            ADD_FAILURE() << gone << " missing, and nothing said";
        } catch (const Failure &f) {
            EXPECT_NE(std::string(f.what()).find(std::string("\"") + gone + "\""), std::string::npos)
                << f.what();
        }
    }
    EXPECT_EQ(set_name("x.part2.rar"), "x.rar");
    EXPECT_EQ(set_name("x.r07"), "x.rar");
    EXPECT_EQ(set_name("X.Z01"), "X.ZIP");
    EXPECT_EQ(set_name("notes.txt"), "notes.txt");
}

TEST(Volumes, AMissingVolumeIsNamedAndNothingIsLeft)
{
    for (const VolumeFixture &f : volume_fixtures) {
        for (const std::string &gone : {f.missing_middle, f.missing_end}) {
            if (gone.empty())
                continue;
            SCOPED_TRACE(std::string(f.what) + " without " + gone);
            TempDir tmp;
            make_volumes(tmp.path(), f);
            ASSERT_EQ(unlink((tmp / gone).c_str()), 0);
            const auto before = list_dir(tmp.path());
            Outcome x = run_zorvik({uri(tmp / f.first), "--extract-to=" + uri(tmp / "out")});
            EXPECT_EQ(x.status, 1) << x.err;
            EXPECT_NE(x.err.find("\"" + gone + "\" is missing"), std::string::npos) << x.err;
            EXPECT_EQ(list_dir(tmp.path()), before);
        }
    }
}

// What libarchive cannot decode, from 7-Zip's own hands.
struct Undecodable {
    const char *what;
    std::vector<std::vector<std::string>> make; // run in the sources' folder
    std::string archive;
    bool password;
};

const std::vector<Undecodable> undecodable = {
    {"a Deflate64 entry beside a stored one",
     {{seven_zip(), "a", "-bso0", "-tzip", "-mm=Deflate64", "../x.zip", "a.bin"},
      {seven_zip(), "a", "-bso0", "-tzip", "-mm=Copy", "../x.zip", "b.txt"}},
     "x.zip",
     false},
    {"the ARM64 filter",
     {{seven_zip(), "a", "-bso0", "-mf=ARM64", "../x.7z", "a.bin", "b.txt"}},
     "x.7z",
     false},
    {"encrypted content",
     {{seven_zip(), "a", "-bso0", "-pSecret", "../x.7z", "a.bin", "b.txt"}},
     "x.7z",
     true},
    {"encrypted content and names",
     {{seven_zip(), "a", "-bso0", "-pSecret", "-mhe=on", "../x.7z", "a.bin", "b.txt"}},
     "x.7z",
     true},
};

void make_undecodable(const std::string &dir, const Undecodable &u)
{
    mkdir((dir + "/src").c_str(), 0755);
    write_file(dir + "/src/a.bin", noise(200000, 11), 0755);
    write_file(dir + "/src/b.txt", std::string(50000, 't'));
    for (const auto &command : u.make)
        make_in(dir + "/src", command);
}

TEST(SevenZip, WhatLibarchiveCannotDecodeIsDecodedBy7Zip)
{
    for (const Undecodable &u : undecodable) {
        if (u.password)
            continue; // asked for in a window: see the in-process case below
        SCOPED_TRACE(u.what);
        TempDir tmp;
        make_undecodable(tmp.path(), u);
        Outcome x = run_zorvik({uri(tmp / u.archive), "--extract-to=" + uri(tmp / "out")});
        ASSERT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(snapshot(tmp / "out"), snapshot(tmp / "src"));
    }
}

TEST(SevenZip, AnEntryRefusedBeforeLibarchiveGaveUpIsReportedOnce)
{
    // libarchive refuses the first entry by its name, then meets Deflate64: 7-Zip reads it all again.
    TempDir tmp;
    make_raw_zip(tmp / "x.zip", {{"../evil", 'f', 0644, "x"}, {"ok.txt", 'f', 0644, "fine"}}, true);
    Outcome x = run_zorvik({uri(tmp / "x.zip"), "--extract-to=" + uri(tmp / "out")});
    EXPECT_EQ(x.status, 3) << x.err;
    EXPECT_EQ(read_file(tmp / "out/ok.txt"), "fine");
    const size_t first = x.err.find("\"../evil\"");
    ASSERT_NE(first, std::string::npos) << x.err;
    EXPECT_EQ(x.err.find("\"../evil\"", first + 1), std::string::npos) << x.err;
}

TEST(SevenZip, AWrongPasswordIsAskedAgainAndTheRightOneExtracts)
{
    for (const Undecodable &u : undecodable) {
        if (!u.password)
            continue;
        SCOPED_TRACE(u.what);
        TempDir tmp;
        make_undecodable(tmp.path(), u);
        Job job;
        std::vector<bool> asked;
        job.ask_password = [&](const std::string &archive, bool again) -> std::optional<std::string> {
            EXPECT_EQ(archive, u.archive);
            asked.push_back(again);
            return asked.size() == 1 ? "wrong" : "Secret";
        };
        const auto done = extract_archives({{tmp / u.archive, tmp / "out", {}}}, job);
        EXPECT_TRUE(done.failures.empty()) << ::testing::PrintToString(done.failures);
        EXPECT_EQ(asked, (std::vector<bool>{false, true}));
        EXPECT_EQ(snapshot(tmp / "out"), snapshot(tmp / "src"));

        // Declined (for a copy: a password that opened an archive is not asked for again): nothing
        // is left.
        ASSERT_EQ(link((tmp / u.archive).c_str(), (tmp / "copy.7z").c_str()), 0);
        Job declined;
        declined.ask_password = [](const std::string &, bool) { return std::nullopt; };
        const auto refused = extract_archives({{tmp / "copy.7z", tmp / "none", {}}}, declined);
        ASSERT_EQ(refused.failures.size(), 1u);
        EXPECT_FALSE(refused.any_in_place);
        EXPECT_FALSE(exists(tmp / "none"));
    }
}

TEST(SevenZip, WithoutAWindowOrWithout7ZipTheMessageSaysWhatIsNeeded)
{
    for (const Undecodable &u : undecodable) {
        SCOPED_TRACE(u.what);
        TempDir tmp;
        make_undecodable(tmp.path(), u);
        mkdir((tmp / "bin").c_str(), 0755); // a PATH without 7zz
        const auto before = list_dir(tmp.path());
        Outcome hidden =
            run_in("C.UTF-8", {uri(tmp / u.archive), "--extract-to=" + uri(tmp / "out")}, tmp / "bin");
        // libarchive 3.7 decodes the ARM64 filter itself.
        if (hidden.status != 0) {
            EXPECT_EQ(hidden.status, 1);
            EXPECT_NE(hidden.err.find("install the package \"7zip\""), std::string::npos) << hidden.err;
        }
        auto left = before;
        if (hidden.status == 0) {
            left.push_back("out");
            std::sort(left.begin(), left.end());
        }
        EXPECT_EQ(list_dir(tmp.path()), left);
        if (!u.password)
            continue;
        Outcome headless = run_zorvik({uri(tmp / u.archive), "--extract-to=" + uri(tmp / "none")});
        EXPECT_EQ(headless.status, 1);
        EXPECT_NE(headless.err.find("needs a password"), std::string::npos) << headless.err;
        EXPECT_FALSE(exists(tmp / "none"));
    }
}

} // namespace
} // namespace zorvik::test
