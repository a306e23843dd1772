#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (ZV_FUZZ_SECONDS, default 60),
# starting from the seed corpus under tests/fuzz/corpus. Any crash or failed property fails the run.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/_build}/fuzz
seconds=${ZV_FUZZ_SECONDS:-60}
if [ -f "$out/build.ninja" ]; then
  meson setup --reconfigure "$out" "$here" >/dev/null || exit 1
else
  CC=clang CXX=clang++ meson setup "$out" "$here" -Dfuzzing=true -Dbenchmarks=false \
    -Db_sanitize=address,undefined -Db_lundef=false -Dbuildtype=debugoptimized \
    -Dcpp_args=-fsanitize=fuzzer-no-link || exit 1
fi
targets=$(cd "$here/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
ninja -C "$out" $(for t in $targets; do echo "tests/fuzz/$t"; done) || exit 1
status=0
for t in $targets; do
  work=$(mktemp -d)
  [ -d "$here/tests/fuzz/corpus/$t" ] && cp -r "$here/tests/fuzz/corpus/$t/." "$work/"
  echo "--- $t for ${seconds}s"
  if (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$out/tests/fuzz/$t" -max_total_time="$seconds" \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/"  "$work" 2>&1 | tail -n 15); then
    echo "fuzz: $t passed"
  else
    echo "fuzz: $t FAILED"
    status=1
  fi
  rm -rf "$work"
done
exit $status
