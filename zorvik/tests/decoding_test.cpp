// The gzip and xz streams around archives and single files are decoded by the stand-in itself
// (xz on every core): every member and block is checked, a damaged or cut stream fails and leaves
// nothing, and streams of several members, blocks or concatenated parts read whole.
#include <archive.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "harness.hpp"

namespace zorvik::test {
namespace {

// gzip members of stored blocks: the data stand in the file as they are, so that a byte changed
// among them is no deflate error, only a wrong CRC.
std::string gzip_stored(const std::string &data)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 0, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, uLong(data.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

std::string compressed_by(const std::vector<std::string> &command, const std::string &path)
{
    Outcome r = run_command(command);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err;
    return read_file(path);
}

std::string changed_at(std::string data, size_t at)
{
    data[at] = char(data[at] ^ 0x55);
    return data;
}

TEST(Decoding, DamageFailsAndLeavesNothingWholeStreamsReadWhole)
{
    TempDir tmp;
    const std::string marker = "MARKER-of-the-file-in-the-middle";
    std::string text;
    for (int i = 0; text.size() < (300 << 10); ++i)
        text += "line " + std::to_string(i) + " " + (i == 3000 ? marker : "") + "\n";
    const std::string tar = tmp / "payload.tar";
    make_archive(tar, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE,
                 {{"d/", 'd', 0755}, {"d/text.txt", 'f', 0644, text}, {"d/small.txt", 'f', 0644, "small\n"}});
    const std::string tar_bytes = read_file(tar);
    const std::string gz = gzip_stored(tar_bytes);
    // Blocks of 64 KiB: several, decoded side by side.
    const std::string xz = compressed_by({"xz", "-k", "-T2", "--block-size=65536", tar}, tar + ".xz");
    const std::string one_xz = compressed_by({"xz", "-k", "-f", "-T1", tar}, tar + ".xz");
    const std::string part_a = "first part\n";
    const std::string part_b = "second part\n";
    write_file(tmp / "a", part_a);
    write_file(tmp / "b", part_b);
    const std::string xz_a = compressed_by({"xz", "-k", "-f", tmp / "a"}, tmp / "a.xz");
    const std::string xz_b = compressed_by({"xz", "-k", "-f", tmp / "b"}, tmp / "b.xz");

    struct Case {
        const char *what;
        const char *name;
        std::string bytes;
        bool ok;
        const char *file; // what it gives, when it is fine
        std::string content;
    } cases[] = {
        {"a tar.gz", "x.tar.gz", gz, true, "d/text.txt", text},
        {"a tar.gz with a byte changed in a stored block", "x.tar.gz", changed_at(gz, gz.find(marker)),
         false},
        {"a tar.gz whose CRC is wrong", "x.tar.gz", changed_at(gz, gz.size() - 6), false},
        {"a tar.gz whose length is wrong", "x.tar.gz", changed_at(gz, gz.size() - 2), false},
        {"a tar.gz cut short", "x.tar.gz", gz.substr(0, gz.size() - 100), false},
        {"a gzip file of two members", "notes.txt.gz", gzip_stored(part_a) + gzip_stored(part_b), true,
         "notes.txt", part_a + part_b},
        {"two members, the second damaged", "notes.txt.gz",
         gzip_stored(part_a) + changed_at(gzip_stored(part_b), 12), false},
        {"a tar.xz of many blocks", "x.tar.xz", xz, true, "d/text.txt", text},
        {"a tar.xz of one block", "x.tar.xz", one_xz, true, "d/small.txt", "small\n"},
        {"a tar.xz with a byte changed", "x.tar.xz", changed_at(xz, xz.size() / 2), false},
        {"a tar.xz cut short", "x.tar.xz", xz.substr(0, xz.size() - 30), false},
        {"an xz file of two streams", "notes.txt.xz", xz_a + xz_b, true, "notes.txt", part_a + part_b},
    };
    for (const Case &c : cases) {
        TempDir here;
        const std::string archive = here / c.name;
        write_file(archive, c.bytes);
        const std::string dest = here / "dest";
        Outcome x = run_zorvik({uri(archive), "--extract-to=" + uri(dest)});
        if (c.ok) {
            EXPECT_EQ(x.status, 0) << c.what << ": " << x.err;
            EXPECT_EQ(read_file(dest + "/" + c.file), c.content) << c.what;
        } else {
            EXPECT_EQ(x.status, 1) << c.what << ": " << x.err;
            EXPECT_NE(x.err.find(c.name), std::string::npos) << c.what << ": " << x.err;
            EXPECT_FALSE(exists(dest)) << c.what << ": something was left";
            EXPECT_EQ(list_dir(here.path()), (std::vector<std::string>{c.name})) << c.what;
        }
    }
}

} // namespace
} // namespace zorvik::test
