#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (ZV_FUZZ_SECONDS, default 60),
# starting from the seed corpus under tests/fuzz/corpus. Any crash or failed property fails the run.
#   tools/fuzz.sh [BUILD_ROOT]      (the targets are built in BUILD_ROOT/fuzz, default ./_build/fuzz)
# Prints one line per target; the build's and each target's whole output go to the files it names.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/_build}/fuzz
seconds=${ZV_FUZZ_SECONDS:-60}
logs=$out/logs
mkdir -p "$logs"
targets=()
for f in "$here"/tests/fuzz/fuzz_*.cpp; do targets+=("tests/fuzz/$(basename "$f" .cpp)"); done
if ! { CXX=clang++ bash "$here/tools/configure.sh" "$out" -Dfuzzing=true -Dbenchmarks=false \
         -Db_sanitize=address,undefined -Db_lundef=false -Dbuildtype=debugoptimized \
         -Dcpp_args=-fsanitize=fuzzer-no-link &&
       ninja -C "$out" "${targets[@]}"
     } >"$logs/build.log" 2>&1; then
  tail -n 30 "$logs/build.log" >&2
  echo "fuzz: the targets did not build (log $logs/build.log)"
  exit 1
fi
status=0
for src in "$here"/tests/fuzz/fuzz_*.cpp; do
  t=$(basename "$src" .cpp)
  work=$(mktemp -d)
  [ -d "$here/tests/fuzz/corpus/$t" ] && cp -r "$here/tests/fuzz/corpus/$t/." "$work/"
  log=$logs/$t.log
  if (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$out/tests/fuzz/$t" -max_total_time="$seconds" \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/" "$work") >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $t passed (${seconds}s, ${runs:-?} runs)"
  else
    tail -n 30 "$log" >&2
    echo "fuzz: $t FAILED (log $log; a crashing input is kept in $out/)"
    status=1
  fi
  rm -rf "$work"
done
exit $status
