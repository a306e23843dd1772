// zorvik's own reader of plain zips: what it reads comes out as libarchive's reading gives it, what
// it does not read surely goes to libarchive, and damage that only the local headers or the data
// show fails the run with nothing left. The zips are written byte by byte, so that each fault is
// exactly the one named.
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <zlib.h>

#include "harness.hpp"

using namespace zorvik::test;

namespace {

struct Piece {
    std::string name;
    std::string data; // a link's target, for a link
    mode_t mode = S_IFREG | 0644;
    bool deflate = false;
    bool zip64 = false;                // its sizes and offset in zip64's extra fields
    std::optional<uint32_t> unix_time; // in an extended timestamp
    size_t cut = 0;                    // bytes taken from the end of its packed data, its sizes saying so
    bool utf8 = false;                 // the flag that says its name is UTF-8
};

struct BuiltZip {
    std::string bytes;
    std::vector<size_t> local, central; // where each piece's headers begin
};

std::string raw_deflate(const std::string &data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// `reversed`: the directory's records in the other order than the local headers.
BuiltZip build(const std::vector<Piece> &pieces, bool reversed = false)
{
    BuiltZip zip;
    std::vector<std::string> records;
    for (const Piece &p : pieces) {
        std::string packed = p.deflate ? raw_deflate(p.data) : p.data;
        packed.resize(packed.size() - p.cut);
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef *>(p.data.data()), uInt(p.data.size())));
        const uint64_t offset = zip.bytes.size();
        std::string local_extra, central_extra;
        if (p.zip64) {
            put16(local_extra, 0x0001);
            put16(local_extra, 16);
            put64(local_extra, p.data.size());
            put64(local_extra, packed.size());
            put16(central_extra, 0x0001);
            put16(central_extra, 24);
            put64(central_extra, p.data.size());
            put64(central_extra, packed.size());
            put64(central_extra, offset);
        }
        if (p.unix_time)
            for (std::string *extra : {&local_extra, &central_extra}) {
                put16(*extra, 0x5455);
                put16(*extra, 5);
                *extra += char(1);
                put32(*extra, *p.unix_time);
            }
        auto common = [&](std::string &to, const std::string &extra) {
            put16(to, p.zip64 ? 45 : 20);
            put16(to, p.utf8 ? 0x800 : 0);
            put16(to, p.deflate ? 8 : 0);
            put16(to, 0x6000); // 12:00
            put16(to, 0x5821); // 2024-01-01
            put32(to, crc);
            put32(to, p.zip64 ? 0xFFFFFFFF : uint32_t(packed.size()));
            put32(to, p.zip64 ? 0xFFFFFFFF : uint32_t(p.data.size()));
            put16(to, unsigned(p.name.size()));
            put16(to, unsigned(extra.size()));
        };
        zip.local.push_back(offset);
        put32(zip.bytes, 0x04034b50);
        common(zip.bytes, local_extra);
        zip.bytes += p.name + local_extra + packed;
        std::string record;
        put32(record, 0x02014b50);
        put16(record, 0x0314); // made on Unix
        common(record, central_extra);
        put16(record, 0); // comment
        put16(record, 0); // disk
        put16(record, 0); // internal attributes
        put32(record, uint32_t(p.mode) << 16);
        put32(record, p.zip64 ? 0xFFFFFFFF : uint32_t(offset));
        records.push_back(record + p.name + central_extra);
    }
    const size_t central_at = zip.bytes.size();
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = reversed ? order.size() - 1 - i : i;
    zip.central.resize(records.size());
    for (size_t i : order) {
        zip.central[i] = zip.bytes.size();
        zip.bytes += records[i];
    }
    put32(zip.bytes, 0x06054b50);
    put16(zip.bytes, 0);
    put16(zip.bytes, 0);
    put16(zip.bytes, unsigned(records.size()));
    put16(zip.bytes, unsigned(records.size()));
    put32(zip.bytes, uint32_t(zip.bytes.size() - central_at - 12));
    put32(zip.bytes, uint32_t(central_at));
    put16(zip.bytes, 0);
    return zip;
}

// Adds `by` to the 32-bit fields at `places`, as a writer that got them wrong would have written them.
void add32(std::string &bytes, std::initializer_list<size_t> places, int64_t by)
{
    for (size_t at : places) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(bytes[at + size_t(i)]);
        v = uint32_t(int64_t(v) + by);
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(v >> (8 * i));
    }
}

// Runs with ZV_ZIP_READER set to `reader` ("own", "libarchive").
Outcome extract_with(const char *reader, const std::string &archive, const std::string &dest)
{
    const char *was = g_getenv("ZV_ZIP_READER");
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    g_setenv("ZV_ZIP_READER", reader, TRUE);
    Outcome x = run_zorvik({uri(archive), "--extract-to=" + uri(dest)});
    if (before)
        g_setenv("ZV_ZIP_READER", before->c_str(), TRUE);
    else
        g_unsetenv("ZV_ZIP_READER");
    return x;
}

// Extracts `bytes` as a.zip in `tmp` with both readers, into "own" and "theirs": both must succeed.
void extract_both(const TempDir &tmp, const std::string &bytes)
{
    write_file(tmp / "a.zip", bytes);
    const Outcome own = extract_with("own", tmp / "a.zip", tmp / "own");
    const Outcome theirs = extract_with("libarchive", tmp / "a.zip", tmp / "theirs");
    ASSERT_EQ(own.status, 0) << own.err;
    ASSERT_EQ(theirs.status, 0) << theirs.err;
}

const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < 6 << 20; ++i)
        t += "line " + std::to_string(i) + " of a text that deflates well\n";
    return t;
}();

} // namespace

// Both readers give the same tree, modes, link targets and times: zip64 sizes, links stored and
// deflated, extended timestamps, data large enough to be decoded in blocks, and zips that the own
// reader leaves to libarchive (a directory in another order, a program before the zip).
TEST(ZipReader, ReadsWhatLibarchiveReadsAsItDoes)
{
    const std::vector<Piece> pieces = {
        {"top/", "", S_IFDIR | 0750},
        {"top/run.sh", "#!/bin/sh\necho hi\n", S_IFREG | 0751, true, false, 1234567890},
        {"top/big.txt", text, S_IFREG | 0640, true},
        {"top/noise.bin", noise(300000, 5), S_IFREG | 0600, false, true},
        {"top/packed64.txt", text.substr(0, 100000), S_IFREG | 0644, true, true, 1600000000},
        {"top/link", "run.sh", S_IFLNK | 0777},
        {"top/deflated-link", "big.txt", S_IFLNK | 0777, true},
        {"top/no-type", "made without a type", 0640},
        {"top/empty", "", S_IFREG | 0644, true},
    };
    const struct {
        const char *what;
        std::function<std::string()> bytes;
    } cases[] = {
        {"in order", [&] { return build(pieces).bytes; }},
        {"the directory in another order", [&] { return build(pieces, true).bytes; }},
        // libarchive finds no zip64 offset behind a program: the program stands before a zip of
        // 32-bit offsets only.
        {"a program before the zip",
         [&] {
             std::vector<Piece> narrow = pieces;
             for (Piece &p : narrow)
                 p.zip64 = false;
             return std::string(4096, 'x') + build(narrow).bytes;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        extract_both(tmp, c.bytes());
        if (HasFatalFailure())
            return;
        const Tree tree = snapshot(tmp / "own");
        EXPECT_EQ(tree, snapshot(tmp / "theirs"));
        EXPECT_EQ(tree.at("top/big.txt").data, text);
        EXPECT_EQ(tree.at("top/run.sh").perm, 0751u);
        EXPECT_EQ(tree.at("top/deflated-link").data, "big.txt");
        for (const char *name : {"top/run.sh", "top/big.txt", "top/packed64.txt", "top/link"}) {
            struct stat mine, libarchives;
            ASSERT_EQ(lstat((tmp / "own/" + name).c_str(), &mine), 0) << name;
            ASSERT_EQ(lstat((tmp / "theirs/" + name).c_str(), &libarchives), 0) << name;
            EXPECT_EQ(mine.st_mtime, libarchives.st_mtime) << name;
        }
        struct stat st;
        ASSERT_EQ(stat((tmp / "own/top/run.sh").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1234567890);
    }
}

// What only the local headers and the data show: the run fails, names the archive, and leaves
// nothing, in the data decoded at once and in those decoded in blocks alike.
TEST(ZipReader, DamageInLocalHeadersOrDataFailsTheRun)
{
    const std::vector<Piece> pieces = {
        {"first.txt", "the first file\n", S_IFREG | 0644},
        {"small.txt", text.substr(0, 50000), S_IFREG | 0644, true},
        {"large.txt", text, S_IFREG | 0644, true},
    };
    const struct {
        const char *what;
        std::vector<Piece> pieces;
        std::function<void(BuiltZip &)> change;
    } cases[] = {
        {"a local header naming another file", pieces, [](BuiltZip &z) { z.bytes[z.local[0] + 30] = 'F'; }},
        {"a local header giving another size", pieces,
         [](BuiltZip &z) { add32(z.bytes, {z.local[1] + 22}, 1); }},
        {"a local header of another method", pieces, [](BuiltZip &z) { z.bytes[z.local[1] + 8] = 0; }},
        {"no local header where the directory says", pieces,
         [](BuiltZip &z) { add32(z.bytes, {z.central[1] + 42}, 1); }},
        {"a changed byte of stored data", pieces, [](BuiltZip &z) { z.bytes[z.local[0] + 30 + 9 + 3] ^= 1; }},
        {"a bad CRC of data decoded at once", pieces,
         [](BuiltZip &z) { add32(z.bytes, {z.local[1] + 14, z.central[1] + 16}, 1); }},
        {"a bad CRC of data decoded in blocks", pieces,
         [](BuiltZip &z) { add32(z.bytes, {z.local[2] + 14, z.central[2] + 16}, 1); }},
        {"data that decode to more than the directory says", pieces,
         [](BuiltZip &z) { add32(z.bytes, {z.local[2] + 22, z.central[2] + 24}, -1); }},
        {"data that decode to less than the directory says", pieces,
         [](BuiltZip &z) { add32(z.bytes, {z.local[1] + 22, z.central[1] + 24}, 1); }},
        {"data running past the directory", pieces,
         [](BuiltZip &z) {
             add32(z.bytes, {z.local[0] + 18, z.local[0] + 22, z.central[0] + 20, z.central[0] + 24},
                   100 << 20);
         }},
        {"deflated data cut short",
         {pieces[0], {"large.txt", text, S_IFREG | 0644, true, false, {}, 4000}},
         {}},
        {"a short file cut short",
         {pieces[0], {"small.txt", text.substr(0, 50000), S_IFREG | 0644, true, false, {}, 7}},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        BuiltZip zip = build(c.pieces);
        if (c.change)
            c.change(zip);
        write_file(tmp / "a.zip", zip.bytes);
        const Outcome x = extract_with("own", tmp / "a.zip", tmp / "out");
        EXPECT_EQ(x.status, 1) << x.err;
        EXPECT_FALSE(exists(tmp / "out")) << ::testing::PrintToString(list_dir(tmp / "out"));
        EXPECT_NE(x.err.find("a.zip"), std::string::npos) << x.err;
    }
}

// Names as libarchive gives them: marked UTF-8 and composed or to be composed, Ångström's sign
// (which NFC would replace), a Windows separator, a name in a code page.
TEST(ZipReader, NamesComeOutAsLibarchiveGivesThem)
{
    const std::vector<std::vector<Piece>> archives = {
        {{"caf\xc3\xa9/", "", S_IFDIR | 0755, false, false, {}, 0, true},
         {"caf\xc3\xa9/na\xc3\xafve.txt", "x", S_IFREG | 0644, false, false, {}, 0, true},
         {"windows\\path.txt", "y"},
         {"\x82\xa0 code page.txt", "z"}},
        {{"cafe\xcc\x81.txt", "x", S_IFREG | 0644, false, false, {}, 0, true},
         {"\xe2\x84\xab.txt", "y", S_IFREG | 0644, false, false, {}, 0, true}},
    };
    for (const auto &pieces : archives) {
        SCOPED_TRACE(pieces.front().name);
        TempDir tmp;
        extract_both(tmp, build(pieces).bytes);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(snapshot(tmp / "own"), snapshot(tmp / "theirs"));
    }
}
