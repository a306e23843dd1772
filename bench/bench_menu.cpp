// The menu builder against its floor: the host queries it cannot avoid, for the same selection.
// Nemo calls the builder on every right click and once more before an item is activated, in its
// main thread, so the builder must add next to nothing on top of what it has to ask the host.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/table_output.hpp"
#include "common/own.hpp"
#include "menu/archive_types.hpp"
#include "menu/menu_builder.hpp"
#include "tests/support/fake_file.h"

namespace {

struct Kind {
    const char *mime;
    const char *extension;
};

// Eight archive types: every file matches, so the menu holds all six items.
const Kind archive_kinds[] = {
    {"application/zip", ".zip"},
    {"application/x-7z-compressed", ".7z"},
    {"application/x-compressed-tar", ".tar.gz"},
    {"application/x-xz-compressed-tar", ".tar.xz"},
    {"application/x-bzip-compressed-tar", ".tar.bz2"},
    {"application/vnd.rar", ".rar"},
    {"application/x-cd-image", ".iso"},
    {"application/x-tar", ".tar"},
};
// Eight types of a folder of documents, three of them archives: compress items only, and most
// types walk the whole table.
const Kind mixed_kinds[] = {
    {"application/zip", ".zip"},   {"application/x-compressed-tar", ".tar.gz"},
    {"application/x-tar", ".tar"}, {"text/plain", ".txt"},
    {"image/jpeg", ".jpg"},        {"application/pdf", ".pdf"},
    {"inode/directory", ""},       {"application/vnd.oasis.opendocument.text", ".odt"},
};

enum class Mix { archives, mixed };

const char *mix_name(Mix mix)
{
    return mix == Mix::archives ? "archives" : "mixed";
}

// The selection, built once per size and mix: doubles whose type test is g_content_type_is_a on
// their own type, as Nemo's is, and which share one parent folder, as the files of one folder do.
struct Selection {
    GList *files = nullptr;
    size_t count = 0;
    ~Selection() { nemo_file_info_list_free(files); }
};

Selection *selection(Mix mix, size_t count)
{
    static std::vector<std::pair<std::pair<Mix, size_t>, Selection *>> cache;
    for (auto &[key, sel] : cache)
        if (key.first == mix && key.second == count)
            return sel;
    const Kind *kinds = mix == Mix::archives ? archive_kinds : mixed_kinds;
    auto *sel = new Selection();
    sel->count = count;
    for (size_t i = count; i-- > 0;) {
        const Kind &kind = kinds[i % 8];
        auto values = zv::test::local_file("/home/user/Pictures",
                                           "file_" + std::to_string(i) + kind.extension, kind.mime);
        values.record_questions = false;
        sel->files = g_list_prepend(sel->files, zv::test::fake_file_new(values));
    }
    cache.push_back({{mix, count}, sel});
    return sel;
}

void release_items(GList *items)
{
    g_list_free_full(items, g_object_unref);
}

void BM_builder(benchmark::State &state, Mix mix)
{
    const auto *sel = selection(mix, size_t(state.range(0)));
    for (auto _ : state) {
        GList *items = zv::menu_items_for(nullptr, nullptr, sel->files);
        benchmark::DoNotOptimize(items);
        state.PauseTiming();
        release_items(items);
        state.ResumeTiming();
    }
    // Measured once outside the timing: walking the heap's statistics costs more than a small menu.
    const size_t before = mallinfo2().uordblks;
    GList *items = zv::menu_items_for(nullptr, nullptr, sel->files);
    const size_t held = mallinfo2().uordblks - before;
    release_items(items);
    zv::bench::count_per_file(state, sel->count);
    state.counters["held_bytes_per_file"] = double(held) / double(sel->count);
}

// Only what the builder must ask: each file its name, its type, its parent and its location once,
// and each distinct type walked through the table once.
void BM_floor(benchmark::State &state, Mix mix)
{
    const auto *sel = selection(mix, size_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, bool> walked;
        size_t matched = 0;
        for (GList *l = sel->files; l != nullptr; l = l->next) {
            auto *file = NEMO_FILE_INFO(l->data);
            zv::gstr name(nemo_file_info_get_name(file));
            zv::gstr mime(nemo_file_info_get_mime_type(file));
            auto [type, first] = walked.try_emplace(mime.get(), false);
            if (first) {
                for (const zv::ArchiveType *row = zv::archive_type_table; row->mime_type != nullptr; ++row)
                    if (nemo_file_info_is_mime_type(file, row->mime_type)) {
                        type->second = true;
                        break;
                    }
            }
            matched += type->second;
            zv::gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(file));
            zv::gobj<GFile> location(nemo_file_info_get_location(file));
            benchmark::DoNotOptimize(location.get());
        }
        benchmark::DoNotOptimize(matched);
    }
    zv::bench::count_per_file(state, sel->count);
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (long n : {1L, 100L, 10000L, 100000L})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    // List nodes from GLib's slice allocator would hide in its magazines; count them as the
    // plain allocations they are. GLib reads the setting before main, hence the new start.
    if (g_getenv("G_SLICE") == nullptr) {
        g_setenv("G_SLICE", "always-malloc", TRUE);
        execv("/proc/self/exe", argv);
    }
    return zv::bench::run_with_quiet_stdout(argc, argv, [] {
        for (Mix mix : {Mix::archives, Mix::mixed}) {
            benchmark::RegisterBenchmark((std::string("builder/") + mix_name(mix)).c_str(), BM_builder, mix)
                ->Apply(sizes);
            benchmark::RegisterBenchmark((std::string("floor/") + mix_name(mix)).c_str(), BM_floor, mix)
                ->Apply(sizes);
        }
    });
}
