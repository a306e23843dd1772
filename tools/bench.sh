#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them and prints the tables, with the ratio of the menu
# builder to its floor, then the command texts. Extra arguments go to both benchmarks
# (e.g. --benchmark_filter=100000).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${ZV_BUILD_ROOT:-$here/_build}/release
bash "$here/tools/configure.sh" "$out" -Dbuildtype=release >/dev/null
ninja -C "$out" bench/bench_menu bench/bench_commands
json=$out/bench_menu.json
"$out/bench/bench_menu" --benchmark_out="$json" --benchmark_out_format=json "$@"
/usr/bin/python3 "$here/tools/bench_ratio.py" "$json"
"$out/bench/bench_commands" "$@"
