#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them and prints the tables, with the ratio of the menu
# builder to its floor, then the command texts, then zorvik against the fastest command-line tool of
# each format (7-Zip, tar with pigz, xz -T0 or zstd -T0; ZV_BENCH_ZORVIK=0 leaves it out,
# ZV_BENCH_CPUS=4-8 pins every tool to those cores, see bench/README.md for its time and space).
# ZV_BENCH_NEMO=FILES adds the time a real Nemo takes to show the menu of FILES selected files, alone,
# with our module and with one that only adds the same items (bench/nemo/nemo_latency.sh: Xvfb, AT-SPI
# and private namespaces, a few minutes).
# Extra arguments go to the menu and command benchmarks (e.g. --benchmark_filter=100000).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${ZV_BUILD_ROOT:-$here/_build}/release
bash "$here/tools/configure.sh" "$out" -Dbuildtype=release >/dev/null
ninja -C "$out" bench/bench_menu bench/bench_commands
if [ "${ZV_BENCH_ZORVIK:-1}" != 0 ]; then
  ninja -C "$out" zorvik/zorvik bench/zorvik/bench_zorvik bench/zorvik/bench_duplicates bench/zorvik/bench_deep
fi
if [ -n "${ZV_BENCH_NEMO:-}" ]; then
  ninja -C "$out" module/libnemo-zorvik.so bench/nemo/libnemo-bench-same-items.so
fi
json=$out/bench_menu.json
"$out/bench/bench_menu" --benchmark_out="$json" --benchmark_out_format=json "$@"
/usr/bin/python3 "$here/tools/bench_ratio.py" "$json"
"$out/bench/bench_commands" "$@"
if [ "${ZV_BENCH_ZORVIK:-1}" != 0 ]; then
  "$out/bench/zorvik/bench_duplicates"
  "$out/bench/zorvik/bench_deep"
  "$out/bench/zorvik/bench_zorvik"
fi
if [ -n "${ZV_BENCH_NEMO:-}" ]; then
  bash "$here/bench/nemo/nemo_latency.sh" "$out" "$ZV_BENCH_NEMO"
fi
