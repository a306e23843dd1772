// Damaged and cut archives tell the truth: every one either fails, leaving nothing behind, or gives
// exactly what the whole archive gives. A filter's check runs, however early the archive inside it
// ends; a reader's end is taken for the archive's only where the archive really ends; and "no entry
// at all" is an empty archive only where the data is one. The gzip and xz streams, which the
// stand-in decodes itself (xz on every core), are checked member by member and block by block.
#include <archive.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "harness.hpp"

namespace zorvik::test {
namespace {

// noise(): bytes no compressor can shrink, as photos and videos are: a changed byte in them stays
// a changed byte of the compressed file.
const std::vector<Entry> photos = {
    {"photos/", 'd', 0755},
    {"photos/a.jpg", 'f', 0644, noise(150000, 1)},
    {"photos/b.jpg", 'f', 0600, noise(90000, 2)},
    {"photos/latest", 'l', 0777, "", "b.jpg"},
};

// Extracts `archive` into the new folder `dest`; exit 0 must give exactly `whole`, anything else
// must leave no folder at all.
void expect_truth(const std::string &archive, const std::string &dest, const Tree &whole,
                  const std::string &what)
{
    Outcome x = run_zorvik({uri(archive), "--extract-to=" + uri(dest)});
    if (x.status == 0) {
        EXPECT_EQ(snapshot(dest), whole) << what << ": exit 0 with other files";
    } else {
        EXPECT_EQ(x.status, 1) << what << ": " << x.err;
        EXPECT_FALSE(exists(dest)) << what << ": a failed run left "
                                   << ::testing::PrintToString(list_dir(dest));
        EXPECT_NE(x.err.find(archive.substr(archive.rfind('/') + 1)), std::string::npos)
            << what << ": " << x.err;
    }
}

TEST(Damage, EveryFiltersCheckRunsHoweverEarlyTheArchiveInsideEnds)
{
    const struct {
        const char *name;
        int filter;
    } filters[] = {
        {"a.tar.gz", ARCHIVE_FILTER_GZIP},  {"a.tar.bz2", ARCHIVE_FILTER_BZIP2},
        {"a.tar.xz", ARCHIVE_FILTER_XZ},    {"a.tar.lzma", ARCHIVE_FILTER_LZMA},
        {"a.tar.lz", ARCHIVE_FILTER_LZIP},  {"a.tar.lz4", ARCHIVE_FILTER_LZ4},
        {"a.tar.zst", ARCHIVE_FILTER_ZSTD},
    };
    for (const auto &f : filters) {
        SCOPED_TRACE(f.name);
        TempDir tmp;
        make_archive(tmp / f.name, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, f.filter, photos);
        const std::string good = read_file(tmp / f.name);
        ASSERT_EQ(run_zorvik({uri(tmp / f.name), "--extract-to=" + uri(tmp / "whole")}).status, 0);
        const Tree whole = snapshot(tmp / "whole");
        // A changed byte in the photos, and the stream's last bytes gone: its end marker and the
        // check after it, which the tar reader, done at its own end marker, never reaches.
        std::string changed = good;
        changed[good.size() / 2] = char(changed[good.size() / 2] ^ 0x10);
        const struct {
            const char *what;
            std::string data;
        } damage[] = {{"a changed byte", changed},
                      {"the last 6 bytes gone", good.substr(0, good.size() - 6)}};
        for (const auto &d : damage) {
            // zstd as libarchive writes it has no checksum: a changed byte is no damage it can see.
            if (f.filter == ARCHIVE_FILTER_ZSTD && d.data.size() == good.size())
                continue;
            write_file(tmp / f.name, d.data);
            Outcome x = run_zorvik({uri(tmp / f.name), "--extract-to=" + uri(tmp / "out")});
            EXPECT_EQ(x.status, 1) << d.what << ": " << x.err;
            EXPECT_FALSE(exists(tmp / "out")) << d.what;
            EXPECT_NE(x.err.find(f.name), std::string::npos) << d.what << ": " << x.err;
        }
    }
}

// Cut at the places where a reader's end could pass for the archive's: inside the first header,
// at every block boundary and inside the blocks (a tar's entries, an image's descriptors, path
// tables and folder records), inside the end marker, and in the last bytes, where a zip keeps its
// central directory. An image is among them: its reader looks far ahead, which once turned a cut
// tar's error into a normal end.
TEST(Damage, AnArchiveCutAnywhereFailsOrGivesAllOfItself)
{
    const struct {
        const char *name;
        int format;
        size_t block; // cut at and around each boundary of the blocks in the first 64 KB
    } formats[] = {
        {"a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, 512},
        {"a.ustar", ARCHIVE_FORMAT_TAR_USTAR, 512},
        {"a.gnu.tar", ARCHIVE_FORMAT_TAR_GNUTAR, 512},
        {"a.cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, 512},
        {"a.odc.cpio", ARCHIVE_FORMAT_CPIO_POSIX, 512},
        {"a.zip", ARCHIVE_FORMAT_ZIP, 512},
        {"a.7z", ARCHIVE_FORMAT_7ZIP, 512},
        {"a.ar", ARCHIVE_FORMAT_AR_GNU, 512},
        {"a.xar", ARCHIVE_FORMAT_XAR, 512},
        {"a.iso", ARCHIVE_FORMAT_ISO9660, 2048},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        TempDir tmp;
        std::vector<Entry> entries = {
            {"one.txt", 'f', 0644, "the first file\n"},
            {"two.bin", 'f', 0600, noise(3000, 3)},
            {"three.txt", 'f', 0640, std::string(700, 't')},
        };
        if (f.format != ARCHIVE_FORMAT_AR_GNU) {
            entries.push_back({"sub/", 'd', 0750});
            entries.push_back({"sub/link", 'l', 0777, "", "../one.txt"});
        }
        make_archive(tmp / f.name, f.format, ARCHIVE_FILTER_NONE, entries);
        const std::string whole_archive = read_file(tmp / f.name);
        ASSERT_EQ(run_zorvik({uri(tmp / f.name), "--extract-to=" + uri(tmp / "whole")}).status, 0);
        const Tree whole = snapshot(tmp / "whole");
        const size_t size = whole_archive.size();
        std::vector<size_t> cuts = {1,          100,       300,     size / 3, size / 2, 2 * size / 3,
                                    size - 100, size - 22, size - 1};
        for (size_t block = f.block; block < size && block <= 65536; block += f.block)
            for (size_t at : {block - 1, block, block + 1})
                cuts.push_back(at);
        for (size_t cut : cuts) {
            if (cut == 0 || cut >= size)
                continue;
            write_file(tmp / ("cut-" + std::string(f.name)), whole_archive.substr(0, cut));
            expect_truth(tmp / ("cut-" + std::string(f.name)), tmp / ("out-" + std::to_string(cut)), whole,
                         "cut at " + std::to_string(cut));
        }
    }
}

// Nothing at all is an empty archive only when the data is just an archive's end and the name says
// it is one; a compressed file whose name promises one file is that file, whatever is inside.
TEST(Damage, NothingAtAllIsAnEmptyArchiveOnlyWhereTheDataIsOne)
{
    const std::string zeros(4096, '\0');
    const struct {
        const char *name;
        int filter;
        std::string data;
        int status;
        std::vector<std::string> out; // what the destination holds at exit 0
    } cases[] = {
        {"zeros.bin.gz", ARCHIVE_FILTER_GZIP, zeros, 0, {"zeros.bin"}},
        {"disk.img.xz", ARCHIVE_FILTER_XZ, std::string(1024, '\0') + noise(70000, 4), 0, {"disk.img"}},
        {"download.part.zst", ARCHIVE_FILTER_ZSTD, std::string(200000, '\0'), 0, {"download.part"}},
        {"cd.iso.bz2", ARCHIVE_FILTER_BZIP2, std::string(32768, '\0') + "CD0", 0, {"cd.iso"}},
        // The names promise an archive: zeros that are more than an end marker, or of another name.
        {"big.tar", ARCHIVE_FILTER_NONE, std::string(1 << 20, '\0'), 1, {}},
        {"big.tar.gz", ARCHIVE_FILTER_GZIP, std::string(1 << 20, '\0'), 1, {}},
        {"image.bin", ARCHIVE_FILTER_NONE, std::string(20480, '\0'), 1, {}},
        {"empty.tar", ARCHIVE_FILTER_NONE, std::string(10240, '\0'), 0, {}},
        {"empty.tar.xz", ARCHIVE_FILTER_XZ, std::string(10240, '\0'), 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        if (c.filter == ARCHIVE_FILTER_NONE)
            write_file(tmp / c.name, c.data);
        else
            make_archive(tmp / c.name, ARCHIVE_FORMAT_RAW, c.filter, {{"data", 'f', 0644, c.data}});
        const std::string dest = tmp / "out";
        Outcome x = run_zorvik({uri(tmp / c.name), "--extract-to=" + uri(dest)});
        EXPECT_EQ(x.status, c.status) << x.err;
        if (c.status != 0) {
            EXPECT_FALSE(exists(dest));
            EXPECT_NE(x.err.find(c.name), std::string::npos) << x.err;
            continue;
        }
        EXPECT_EQ(list_dir(dest), c.out);
        if (!c.out.empty()) {
            EXPECT_EQ(read_file(dest + "/" + c.out[0]), c.data);
        }
    }
    // One that holds an archive is still the one file its name promises.
    TempDir tmp;
    make_archive(tmp / "report.docx", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                 {{"word/document.xml", 'f', 0644, "x"}});
    const std::string docx = read_file(tmp / "report.docx");
    make_archive(tmp / "report.docx.gz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP,
                 {{"data", 'f', 0644, docx}});
    Outcome x = run_zorvik({uri(tmp / "report.docx.gz"), "--extract-to=" + uri(tmp / "out")});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(read_file(tmp / "out/report.docx"), docx);
}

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

TEST(Damage, EveryGzipMemberAndXzBlockIsCheckedWholeStreamsReadWhole)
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
        {"a gzip file with a byte changed", "notes.txt.gz", changed_at(gzip_stored(text), 3000), false},
        {"two members, the first's CRC wrong", "notes.txt.gz",
         changed_at(gzip_stored(part_a), gzip_stored(part_a).size() - 8) + gzip_stored(part_b), false},
        {"two members, the second's length wrong", "notes.txt.gz",
         gzip_stored(part_a) + changed_at(gzip_stored(part_b), gzip_stored(part_b).size() - 4), false},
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

// A 7z as 7zz makes it, stored and compressed, damaged where only the end tells: 7-Zip gives out a
// stored file's data before it checks their CRC, and the header it reads first comes after all the
// data. libarchive and 7-Zip, each decoding it, must fail alike and leave nothing. The first file
// is large enough to be written straight from 7-Zip's pipe, and half the archive ends within it.
TEST(Damage, A7zDamagedInItsDataOrHeaderFailsThroughEitherDecoder)
{
    TempDir src;
    mkdir((src / "d").c_str(), 0755);
    write_file(src / "d/first.bin", noise(1600000, 5));
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += std::to_string(i) + " a line of text\n";
    write_file(src / "d/middle.txt", text);
    write_file(src / "d/last.bin", noise(200000, 6));
    for (const char *level : {"-mx0", "-mx1"}) {
        SCOPED_TRACE(level);
        const std::string made = src / "made.7z";
        std::remove(made.c_str());
        ASSERT_EQ(
            run_command({"sh", "-c",
                         "cd '" + src.path() + "' && " + seven_zip() + " a -bso0 " + level + " made.7z d"})
                .status,
            0);
        const std::string good = read_file(made);
        // The files' data stand after the 32 bytes of the start header, their packed sizes long;
        // the header (itself packed) follows them.
        const Outcome listing = run_command({seven_zip(), "l", "-slt", "-ba", made});
        size_t data_end = 32;
        for (size_t at = 0; (at = listing.out.find("\nPacked Size = ", at)) != std::string::npos; ++at)
            data_end += std::strtoull(listing.out.c_str() + at + 15, nullptr, 10);
        ASSERT_LT(data_end, good.size() - 32);
        const struct {
            const char *what;
            std::string data;
        } damage[] = {
            {"a byte of the first file's data", changed_at(good, 40)},
            {"the last byte of the last file's data", changed_at(good, data_end - 1)},
            {"a byte of the header", changed_at(good, good.size() - 5)},
            {"cut in its data", good.substr(0, good.size() / 2)},
            {"the last 6 bytes gone", good.substr(0, good.size() - 6)},
        };
        for (const char *decoder : seven_zip_decoders) {
            SevenZipDecoder by(decoder);
            for (const auto &d : damage) {
                TempDir here;
                write_file(here / "a.7z", d.data);
                Outcome x = run_zorvik({uri(here / "a.7z"), "--extract-to=" + uri(here / "out")});
                EXPECT_EQ(x.status, 1) << decoder << ", " << d.what << ": " << x.err;
                EXPECT_NE(x.err.find("a.7z"), std::string::npos)
                    << decoder << ", " << d.what << ": " << x.err;
                EXPECT_EQ(list_dir(here.path()), (std::vector<std::string>{"a.7z"}))
                    << decoder << ", " << d.what;
            }
        }
    }
}

} // namespace
} // namespace zorvik::test
