// The menu builder against its floor: the host queries it cannot avoid, for the same selection.
// Nemo calls the builder on every right click and once more before an item is activated, in its
// main thread, so the builder must add next to nothing on top of what it has to ask the host.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/own.hpp"
#include "menu/archive_types.h"
#include "menu/menu_builder.h"
#include "bench/table_output.hpp"
#include "tests/support/fake_file.h"

namespace {

enum class Mix { archives, plain, mixed };

const char *mix_name(Mix mix)
{
    switch (mix) {
    case Mix::archives: return "archives";
    case Mix::plain: return "plain";
    default: return "mixed";
    }
}

// The selection, built once per size and mix: doubles whose type test is g_content_type_is_a on
// their own type, as Nemo's is.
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
    auto *sel = new Selection();
    sel->count = count;
    for (size_t i = count; i-- > 0;) {
        const char *mime = "application/zip";
        const char *ext = ".zip";
        if (mix == Mix::plain || (mix == Mix::mixed && i % 5 >= 1 && i % 5 <= 3)) {
            mime = "text/plain";
            ext = ".txt";
        } else if (mix == Mix::mixed && i % 5 == 4) {
            mime = "inode/directory";
            ext = "";
        }
        const std::string name = "file_" + std::to_string(i) + ext;
        sel->files = g_list_prepend(
            sel->files, zv::test::fake_file_new(zv::test::local_file("/home/user/Pictures", name, mime)));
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
        GList *items = nemo_zv_get_file_items(nullptr, nullptr, sel->files);
        benchmark::DoNotOptimize(items);
        state.PauseTiming();
        release_items(items);
        state.ResumeTiming();
    }
    // Measured once outside the timing: walking the heap's statistics costs more than a small menu.
    const size_t before = mallinfo2().uordblks;
    GList *items = nemo_zv_get_file_items(nullptr, nullptr, sel->files);
    const size_t held = mallinfo2().uordblks - before;
    release_items(items);
    zv::bench::count_per_file(state, sel->count);
    state.counters["held_bytes_per_file"] = double(held) / double(sel->count);
}

// Only the queries the builder must make: name, type tests up to the first match, parent
// writability until the first false, location and local path.
void BM_floor(benchmark::State &state, Mix mix)
{
    const auto *sel = selection(mix, size_t(state.range(0)));
    for (auto _ : state) {
        bool writable = true;
        size_t matched = 0;
        for (GList *l = sel->files; l != nullptr; l = l->next) {
            auto *file = NEMO_FILE_INFO(l->data);
            zv::gstr name(nemo_file_info_get_name(file));
            for (const ArchiveType *row = archive_type_table; row->mime_type != nullptr; ++row)
                if (nemo_file_info_is_mime_type(file, row->mime_type)) {
                    ++matched;
                    break;
                }
            if (writable) {
                zv::gobj<NemoFileInfo> parent(nemo_file_info_get_parent_info(file));
                writable = parent && nemo_file_info_can_write(parent.get());
            }
            zv::gobj<GFile> location(nemo_file_info_get_location(file));
            zv::gstr path(g_file_get_path(location.get()));
            benchmark::DoNotOptimize(path.get());
        }
        benchmark::DoNotOptimize(matched);
    }
    zv::bench::count_per_file(state, sel->count);
}

void sizes(benchmark::internal::Benchmark *b)
{
    zv::bench::selection_sizes(b, benchmark::kMillisecond);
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
        for (Mix mix : {Mix::archives, Mix::plain, Mix::mixed}) {
            benchmark::RegisterBenchmark((std::string("builder/") + mix_name(mix)).c_str(), BM_builder, mix)
                ->Apply(sizes);
            benchmark::RegisterBenchmark((std::string("floor/") + mix_name(mix)).c_str(), BM_floor, mix)
                ->Apply(sizes);
        }
    });
}
