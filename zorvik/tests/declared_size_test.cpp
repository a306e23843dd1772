// What an archive says its files hold before extraction: the figure the free-room check trusts. Too
// much refuses an extraction that fits; too little lets a full disk stop it half-way.
#include <archive.h>
#include <gtest/gtest.h>
#include <optional>

#include "harness.hpp"
#include "zorvik/engine/declared_size.hpp"

namespace zorvik::test {
namespace {

void put(std::string &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i) & 0xFF);
}

// A zip64 as written for a file of more than 4 GiB: the sizes in the records are 0xFFFFFFFF, the
// real ones in zip64 fields, and the directory is found through the zip64 end record. Only the
// headers are there; the size is read before any data would be.
std::string zip64_of(uint64_t size)
{
    const std::string name = "big.bin";
    std::string zip = "PK\x03\x04";
    put(zip, 45, 2), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 4), put(zip, 0, 4);
    put(zip, 0xFFFFFFFF, 4), put(zip, 0xFFFFFFFF, 4), put(zip, name.size(), 2), put(zip, 20, 2);
    zip += name;
    put(zip, 1, 2), put(zip, 16, 2), put(zip, size, 8), put(zip, 0, 8);
    const size_t cd_at = zip.size();
    zip += "PK\x01\x02";
    put(zip, 3 << 8 | 45, 2), put(zip, 45, 2), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 4), put(zip, 0, 4);
    put(zip, 0, 4), put(zip, 0xFFFFFFFF, 4), put(zip, name.size(), 2), put(zip, 12, 2), put(zip, 0, 2);
    put(zip, 0, 2), put(zip, 0, 2), put(zip, uint64_t(0100644) << 16, 4), put(zip, 0, 4);
    zip += name;
    put(zip, 1, 2), put(zip, 8, 2), put(zip, size, 8);
    const size_t cd_size = zip.size() - cd_at, end64_at = zip.size();
    zip += "PK\x06\x06";
    put(zip, 44, 8), put(zip, 45, 2), put(zip, 45, 2), put(zip, 0, 4), put(zip, 0, 4);
    put(zip, 1, 8), put(zip, 1, 8), put(zip, cd_size, 8), put(zip, cd_at, 8);
    zip += "PK\x06\x07";
    put(zip, 0, 4), put(zip, end64_at, 8), put(zip, 1, 4);
    zip += "PK\x05\x06";
    put(zip, 0, 4), put(zip, 0xFFFF, 2), put(zip, 0xFFFF, 2), put(zip, 0xFFFFFFFF, 4),
        put(zip, 0xFFFFFFFF, 4);
    put(zip, 0, 2);
    return zip;
}

TEST(DeclaredSize, IsWhatTheFilesHoldWhereTheArchiveSaysItUpFront)
{
    TempDir tmp;
    const std::vector<Entry> entries = {
        {"docs/", 'd', 0755},
        {"docs/small.txt", 'f', 0644, "fits"},
        {"docs/zeros.bin", 'f', 0644, std::string(3 << 20, '\0')},
        {"docs/link", 'l', 0777, "", "a rather long link target that is no file's data"},
    };
    const uint64_t files = 4 + (3 << 20);
    make_archive(tmp / "a.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, entries);
    make_archive(tmp / "a.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, entries);
    make_archive(tmp / "a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, entries);
    const std::string zip = read_file(tmp / "a.zip");
    // A comment after the end record: the record is found behind it.
    std::string commented = zip;
    commented[commented.size() - 2] = 9;
    write_file(tmp / "commented.zip", commented + "a comment");
    write_file(tmp / "cut.zip", zip.substr(0, zip.size() - 30));
    write_file(tmp / "zip64.zip", zip64_of(uint64_t(5) << 30));

    const struct {
        const char *archive;
        std::vector<std::string> selection;
        std::optional<uint64_t> size;
    } cases[] = {
        {"a.zip", {}, files},
        {"a.7z", {}, files},
        {"commented.zip", {}, files},
        {"zip64.zip", {}, uint64_t(5) << 30},
        {"a.zip", {"docs/small.txt"}, 4},
        {"a.7z", {"docs/small.txt"}, 4},
        // A tar says nothing up front, and a cut zip says nothing it can be trusted with.
        {"a.tar", {}, std::nullopt},
        {"cut.zip", {}, std::nullopt},
        {"missing.zip", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + ::testing::PrintToString(c.selection));
        EXPECT_EQ(declared_size(tmp / c.archive, c.selection), c.size);
    }
}

} // namespace
} // namespace zorvik::test
