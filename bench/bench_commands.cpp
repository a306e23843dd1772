// The seven commands, built alone and built and started, for selections of 1 to 100,000 files:
// time per file must stay flat, whatever the selection's size.
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "actions/launch.hpp"
#include "bench/table_output.hpp"
#include "common/own.hpp"
#include "menu/menu_items.hpp"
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

void BM_command(benchmark::State &state, const zv::MenuItemRow *item)
{
    GList *files = selection(size_t(state.range(0)));
    for (auto _ : state) {
        auto command = item->launch.build(files, "photos");
        benchmark::DoNotOptimize(command->argv().data());
    }
    zv::bench::count_per_file(state, size_t(state.range(0)));
}

// What picking the item does: the command built, its trace written and zorvik started. The archive
// manager is the recording stand-in with no record file, which exits at once; a command too long for
// the system to start fails at the start, as it would in Nemo.
void BM_start(benchmark::State &state, const zv::MenuItemRow *item)
{
    GList *files = selection(size_t(state.range(0)));
    for (auto _ : state)
        zv::start_archive_manager(item->launch, files, "photos", nullptr);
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
        for (const zv::MenuItemRow &item : zv::menu_items) {
            if (item.activation != zv::Activation::start_zorvik)
                continue;
            const std::string action = std::string(item.name).substr(std::string("NemoZv::").size());
            benchmark::RegisterBenchmark(("command/" + action).c_str(), BM_command, &item)->Apply(sizes);
            benchmark::RegisterBenchmark(("start/" + action).c_str(), BM_start, &item)->Apply(sizes);
        }
    });
}
