/*
 * Finds a file's archive type by walking a fixed table and asking Nemo about each row until one
 * fits. TypeClassifier::of first looks up the file's MIME type among the answers it has kept, and
 * only for a new type runs classify and stores the outcome, a miss included. The extensions handed
 * out point at the table's string literals, so they outlive the classifier.
 */
#include "menu/archive_types.hpp"

#include "common/own.hpp"

namespace zv {

// The declared size ties the table to archive_type_rows: a row added without raising that count
// fails to compile. With fewer rows than the count, the rest are zeroed and their null mime_type
// still ends the walk.
const ArchiveType archive_type_table[archive_type_rows + 1] = {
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
    {"application/x-lzma", 1, "lzma"}, // no leading dot: x.lzma extracts into "x."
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
    // Added after the first 47, so that every file that matched before still matches the same row.
    {"application/x-zstd-compressed-tar", 1, ".tar.zst"},
    {"application/zstd", 1, ".zst"},
    {nullptr, 0, nullptr},
};

Classification classify(NemoFileInfo *file, const char *own_mime)
{
    const ArchiveType *row = archive_type_table;
    while (row->mime_type != nullptr && !nemo_file_info_is_mime_type(file, row->mime_type))
        ++row;
    if (row->mime_type == nullptr)
        return Classification{MimeMatch{false, false, false}, nullptr};

    // A file without a known type of its own cannot be compared: that counts as a direct match.
    gstr own_type(own_mime ? g_content_type_from_mime_type(own_mime) : nullptr);
    gstr row_type(g_content_type_from_mime_type(row->mime_type));
    // GLib compares the types instead of strcmp, so an alias counts as the same type. A plain zip
    // file on a zip row gives derived false; a document format that the host also accepts as zip
    // gives true, and the menu then still offers to pack it.
    const bool derived = own_type && row_type && !g_content_type_equals(own_type.get(), row_type.get());
    return Classification{MimeMatch{true, row->compressed == 1, derived}, row->extension};
}

Classification TypeClassifier::of(NemoFileInfo *file)
{
    gstr mime(nemo_file_info_get_mime_type(file));
    // Without a type there is nothing to share the answer by.
    if (!mime)
        return classify(file, nullptr);
    // The view borrows the characters of mime, so a lookup that hits builds no std::string. The
    // emplace below makes the map's own copy of the key, which has to outlive mime.
    const std::string_view key(mime.get());
    if (auto known = known_.find(key); known != known_.end())
        return known->second;
    const Classification found = classify(file, mime.get());
    known_.emplace(key, found);
    return found;
}

} // namespace zv
