#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (ZV_FUZZ_SECONDS, default 60),
# starting from the seed corpus beside it (FOLDER/corpus/TARGET). The targets are the module's, in
# tests/fuzz, and the stand-in's, in zorvik/tests/fuzz. Any crash or failed property fails the run.
#   tools/fuzz.sh [BUILD_ROOT]      (the targets are built in BUILD_ROOT/fuzz, default ./_build/fuzz)
# Prints one line per target; the build's and each target's whole output go to the files it names.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$here/_build}
mkdir -p "$root/fuzz/logs"
# Each target runs in a folder of its own, from where a relative build root would lead nowhere.
out=$(cd "$root" && pwd)/fuzz
seconds=${ZV_FUZZ_SECONDS:-60}
logs=$out/logs
targets=()
for dir in tests/fuzz zorvik/tests/fuzz; do
  for f in "$here/$dir"/fuzz_*.cpp; do targets+=("$dir/$(basename "$f" .cpp)"); done
done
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
for target in "${targets[@]}"; do
  t=$(basename "$target")
  work=$(mktemp -d)
  corpus=$here/$(dirname "$target")/corpus/$t
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  log=$logs/$t.log
  # A header may declare a name of 4 GB, which libarchive allocates at once and never fills: the
  # limit that counts is the memory used (rss), not the size asked for.
  if (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$out/$target" -max_total_time="$seconds" \
        -rss_limit_mb=2048 -malloc_limit_mb=8192 -print_final_stats=1 -artifact_prefix="$out/" "$work") \
        >"$log" 2>&1; then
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
