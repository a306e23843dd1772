#!/usr/bin/env bash
# Builds the project and passes every test: the README's test command, and what CI runs.
#   tools/test.sh                         install packages (tools/install-deps.sh), then run every step
#   ZV_SKIP_DEPS=1 tools/test.sh          skip the package installation (a machine already set up)
#   ZV_STEPS="build sanitize" tools/test.sh   run only the named steps
#   ZV_FUZZ_SECONDS=10 tools/test.sh      fuzz each target for 10 s instead of 60
# Steps: build (normal build + every meson test suite), sanitize (the suites again under
# AddressSanitizer and UBSan), leaks, fuzz, package. Each step starts and stops what it needs.
# Each step prints a line when it starts and one when it ends; its whole output goes to a log file
# under BUILD_ROOT/logs (default ./_build/logs) whose path is printed, and its last lines are shown
# when it fails. The closing line counts every test case of every run; skipped and failed ones are
# listed below it with their reasons.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here" || exit 2
out=${ZV_BUILD_ROOT:-$here/_build}
steps=${ZV_STEPS:-"build sanitize leaks fuzz package"}
logdir=$out/logs
mkdir -p "$logdir"
export G_DEBUG=fatal-criticals
# The console: steps write to their logs, and what must reach the reader goes here.
exec 3>&1

failed_steps=()
logs=()

configure() { bash tools/configure.sh "$@"; }

run_suites() { # builddir, log name, extra meson test args...
  local dir=$1 name=$2; shift 2
  # Each run keeps its own log, so that the closing count covers every run of a build.
  # CI may have two cores, and sanitized code runs several times slower: give every test room.
  logs+=("$dir/meson-logs/$name.json")
  rm -f "$dir/meson-logs/$name.json"
  meson test -C "$dir" --print-errorlogs --num-processes "$(nproc)" --logbase "$name" \
    --timeout-multiplier "${ZV_TIMEOUT_MULTIPLIER:-4}" "$@"
}

step_deps() {
  bash tools/install-deps.sh
}

step_build() {
  configure "$out/debug" && ninja -C "$out/debug" && run_suites "$out/debug" tests --no-suite package
}

step_sanitize() {
  # Leak reports belong to the leak step, which knows the toolkit's one-time allocations.
  configure "$out/asan" -Db_sanitize=address,undefined -Db_lundef=false -Dbenchmarks=false \
    -Dcpp_args=-fno-sanitize-recover=all &&
    ninja -C "$out/asan" &&
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_suites "$out/asan" sanitize --suite unit --suite host --suite x11 --suite zorvik
}

step_leaks() {
  logs+=("$out/asan/meson-logs/leaks.json")
  rm -f "$out/asan/meson-logs/leaks.json"
  bash tools/leak-check.sh "$out"
}

step_fuzz() {
  # One line per target reaches the console as well (through the console's own descriptor: a file
  # opened again by name would be written from its start).
  bash tools/fuzz.sh "$out" | while IFS= read -r line; do
    printf '%s\n' "$line"
    printf '%s\n' "$line" >&3
  done
}

step_package() {
  # Installs the built package for real, checks it in Nemo, and purges it again.
  configure "$out/debug" && ninja -C "$out/debug" &&
    ZV_PACKAGE_TEST=1 run_suites "$out/debug" package --suite package
}

duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

run_step() { # name
  local step=$1 log=$logdir/$1.log start=$SECONDS rc
  echo "step $step: started (log $log)"
  "step_$step" >"$log" 2>&1
  rc=$?
  local took
  took=$(duration $((SECONDS - start)))
  if [ $rc -ne 0 ]; then
    tail -n 40 "$log" | sed 's/^/    /'
    echo "step $step: FAILED in $took (exit status $rc; last 40 lines above, all in $log)"
    return 1
  fi
  echo "step $step: passed in $took"
}

start=$SECONDS
if [ "${ZV_SKIP_DEPS:-0}" != 1 ]; then
  run_step deps || { echo "the package installation failed: no step was run"; exit 1; }
fi
for step in $steps; do
  run_step "$step" || failed_steps+=("$step")
done

/usr/bin/python3 tools/summarize-tests.py "${logs[@]}"
echo "whole run: $(duration $((SECONDS - start))); logs in $logdir"
if [ ${#failed_steps[@]} -ne 0 ]; then
  echo "failed steps: ${failed_steps[*]}"
  exit 1
fi
echo "all steps passed: $steps"
