#include "menu/archive_types.h"

#include "common/own.hpp"
#include "common/process_state.h"
#include "common/trace.hpp"

extern "C" {

const ArchiveType archive_type_table[ARCHIVE_TYPE_ROWS + 1] = {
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
    {nullptr, 0, nullptr},
};

MimeMatch get_file_mine_info(NemoFileInfo *file)
{
    const zv::Classification found = zv::classify(file, zv::tracing());
    zv::note_file_type(found.extension);
    return found.match;
}

} // extern "C"

zv::Classification zv::classify(NemoFileInfo *file, bool trace)
{
    if (trace)
        zv::trace("....get_file_mine_info.....call...call...\n");

    const ArchiveType *row = archive_type_table;
    while (row->mime_type != nullptr && !nemo_file_info_is_mime_type(file, row->mime_type))
        ++row;
    if (row->mime_type == nullptr)
        return Classification{MimeMatch{FALSE, FALSE, FALSE}, nullptr};

    zv::gstr own_mime(nemo_file_info_get_mime_type(file));
    // A file without a known type of its own cannot be compared: that counts as a direct match.
    zv::gstr own_type(own_mime ? g_content_type_from_mime_type(own_mime.get()) : nullptr);
    zv::gstr row_type(g_content_type_from_mime_type(row->mime_type));

    const gboolean derived = own_type && row_type && !g_content_type_equals(own_type.get(), row_type.get());
    return Classification{MimeMatch{TRUE, row->compressed == 1, derived}, row->extension};
}
