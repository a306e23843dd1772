// The seven command texts, built alone and built and started through their handlers, for selections
// of 1 to 100,000 files: time per file must stay flat, whatever the selection's size.
#include <unistd.h>

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <libnemo-extension/nemo-menu-item.h>

#include "actions/actions.hpp"
#include "common/own.hpp"
#include "bench/table_output.hpp"
#include "tests/support/fake_file.h"
#include "tests/support/record.hpp"

namespace {

GList *selection(size_t count)
{
    static size_t cached_count = 0;
    static GList *cached = nullptr;
    if (cached_count == count)
        return cached;
    nemo_file_info_list_free(cached);
    cached = nullptr;
    for (size_t i = count; i-- > 0;)
        cached = g_list_prepend(
            cached,
            zv::test::fake_file_new(zv::test::local_file(
                "/home/user/Pictures", "photo_" + std::to_string(i) + ".zip", "application/zip")));
    cached_count = count;
    return cached;
}

void BM_text(benchmark::State &state, const zv::Action *action)
{
    GList *files = selection(size_t(state.range(0)));
    for (auto _ : state) {
        zv::gstring text = action->build(files, "photos");
        benchmark::DoNotOptimize(text.get());
    }
    zv::bench::count_per_file(state, size_t(state.range(0)));
}

// The handler as Nemo reaches it: a real menu item carrying the selection. The archive manager is
// the recording stand-in with no record file, which exits at once; a text too long for the system
// to start still goes through the whole build and the start call's parsing.
void BM_start(benchmark::State &state, const zv::Action *action)
{
    GList *files = selection(size_t(state.range(0)));
    zv::gobj<NemoMenuItem> item(nemo_menu_item_new("NemoZv::bench", "bench", "bench", nullptr));
    g_object_set_data_full(G_OBJECT(item.get()), "files", nemo_file_info_list_copy(files),
                           reinterpret_cast<GDestroyNotify>(nemo_file_info_list_free));
    for (auto _ : state)
        action->handler(item.get(), nullptr);
    zv::bench::count_per_file(state, size_t(state.range(0)));
}

void sizes(benchmark::internal::Benchmark *b)
{
    zv::bench::selection_sizes(b, benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv)
{
    zv::test::RecordingZorvik recorder;
    g_unsetenv("ZV_RECORD_FILE");

    return zv::bench::run_with_quiet_stdout(argc, argv, [] {
        for (const zv::Action &action : zv::actions) {
            benchmark::RegisterBenchmark((std::string("text/") + action.name).c_str(), BM_text, &action)
                ->Apply(sizes);
            benchmark::RegisterBenchmark((std::string("start/") + action.name).c_str(), BM_start, &action)
                ->Apply(sizes);
        }
    });
}
