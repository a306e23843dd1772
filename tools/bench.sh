#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them and prints the tables, with the ratio of the menu
# builder to its floor, then the command texts, then zorvik against the fastest command-line tool of
# each format (7zz, unzip, tar with pigz, xz -T0 or zstd -T0: an hour or so on four cores, 3 GB under
# /tmp; ZV_BENCH_ZORVIK=0 leaves it out, ZV_BENCH_CPUS=10-13 pins every tool to those cores, see
# bench/README.md). Extra arguments go to the menu and command benchmarks (e.g.
# --benchmark_filter=100000).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${ZV_BUILD_ROOT:-$here/_build}/release
bash "$here/tools/configure.sh" "$out" -Dbuildtype=release >/dev/null
ninja -C "$out" bench/bench_menu bench/bench_commands
if [ "${ZV_BENCH_ZORVIK:-1}" != 0 ]; then
  ninja -C "$out" zorvik/zorvik bench/zorvik/bench_zorvik bench/zorvik/bench_duplicates
fi
json=$out/bench_menu.json
"$out/bench/bench_menu" --benchmark_out="$json" --benchmark_out_format=json "$@"
/usr/bin/python3 "$here/tools/bench_ratio.py" "$json"
"$out/bench/bench_commands" "$@"
if [ "${ZV_BENCH_ZORVIK:-1}" != 0 ]; then
  "$out/bench/zorvik/bench_duplicates"
  "$out/bench/zorvik/bench_zorvik"
fi
