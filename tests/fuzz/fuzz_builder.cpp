// Any selection, however odd its files: the builder must neither crash nor make GLib complain, and
// it answers with none, the three extract, the three compress or all six items.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib.h>

#include "menu/menu_builder.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "common/own.hpp"
#include "tests/support/fake_file.h"

namespace {

// Turns the input into a selection of one to four fake files, passes it to menu_items_for and
// aborts when the number of items is not an expected one. LLVMFuzzerInitialize runs once before
// the first input and makes GLib warnings fatal, so a complaint ends the run just as a failed
// check does. The two tables are indexed from bits of each file's control byte.
const char *const mime_types[] = {"application/zip",
                                  "application/x-tar",
                                  "application/x-compressed-tar",
                                  "text/plain",
                                  "inode/directory",
                                  "application/x-lzma",
                                  "",
                                  "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
const char *const schemes[] = {"file", "trash", "computer", "sftp", "trashy", "Trash"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    // Must be set before GIO first picks its VFS, which it then keeps for the whole process.
    g_setenv("GIO_USE_VFS", "local", TRUE);
    // The builder's trace line would flood the fuzzer's output.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each file: one control byte, then its name and its folder's name.
    const auto parts = zv::fuzz::split(data, size, 12);
    GList *files = nullptr;
    // Four triples fit in the twelve texts. A later empty control text ends the selection, but the
    // first file is made even from empty input, so the list is never empty.
    for (size_t i = 0; i + 1 < parts.size(); i += 3) {
        if (parts[i].empty() && i > 0)
            break;
        const unsigned control = parts[i].empty() ? 0 : static_cast<unsigned char>(parts[i][0]);
        zv::test::FakeFileSpec values;
        values.name = parts[i + 1];
        // The low three bits pick the type and the top two the scheme: 0x4A gives
        // application/x-compressed-tar, no parent (0x08) and trash.
        values.mime_type = mime_types[control % std::size(mime_types)];
        values.parent_name = parts[i + 2];
        values.has_parent = (control & 0x08) == 0;
        values.parent_writable = (control & 0x10) == 0;
        values.gone = (control & 0x20) != 0;
        const std::string scheme = schemes[(control >> 6) % std::size(schemes)];
        // Escaping the slash too keeps a name such as a/b one path segment, a%2Fb.
        zv::gstr escaped(g_uri_escape_string(values.name.c_str(), nullptr, FALSE));
        zv::gstr parent_escaped(g_uri_escape_string(values.parent_name.c_str(), nullptr, FALSE));
        values.parent_uri = scheme + ":///" + parent_escaped.get();
        values.uri = values.parent_uri + "/" + escaped.get();
        files = g_list_append(files, zv::test::fake_file_new(values));
    }
    const guint selected = g_list_length(files);
    GList *items = zv::menu_items_for(nullptr, nullptr, files);
    const guint count = g_list_length(items);
    if (count != 0 && count != 3 && count != 6)
        abort();
    for (GList *l = items; l != nullptr; l = l->next) {
        // Items without the list are skipped; one that carries it must hold as many files as were
        // selected.
        auto *copy = static_cast<GList *>(g_object_get_data(G_OBJECT(l->data), "files"));
        if (copy != nullptr && g_list_length(copy) != selected)
            abort();
    }
    g_list_free_full(items, g_object_unref);
    nemo_file_info_list_free(files);
    return 0;
}
