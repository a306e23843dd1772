#!/usr/bin/env bash
# Builds the project and passes every test: the README's test command, and what CI runs.
#   tools/test.sh            install packages (apt-get, through tools/install-deps.sh), then run every step
#   ZV_SKIP_DEPS=1 tools/test.sh   skip the package installation (a machine already set up)
#   ZV_STEPS="build unit" tools/test.sh   run only the named steps
# Steps: build (normal build + every meson test suite), sanitize (the suites again under
# AddressSanitizer and UBSan), leaks, fuzz, package. Each step starts and stops what it needs.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
out=${ZV_BUILD_ROOT:-$here/_build}
steps=${ZV_STEPS:-"build sanitize leaks fuzz package"}
mkdir -p "$out"
export G_DEBUG=fatal-criticals

if [ "${ZV_SKIP_DEPS:-0}" != 1 ]; then
  bash tools/install-deps.sh || { echo "package installation failed"; exit 1; }
fi

failed_steps=()
logs=()

setup() { # dir, extra meson options...
  local dir=$1; shift
  if [ -f "$dir/build.ninja" ]; then
    meson setup --reconfigure "$dir" "$here" "$@" >/dev/null
  else
    meson setup "$dir" "$here" "$@"
  fi
}

run_suites() { # builddir, log name, extra meson test args...
  local dir=$1 name=$2; shift 2
  # Each run keeps its own log, so that the closing count covers every run of a build.
  # CI may have two cores, and sanitized code runs several times slower: give every test room.
  meson test -C "$dir" --print-errorlogs --num-processes "$(nproc)" --logbase "$name" \
    --timeout-multiplier "${ZV_TIMEOUT_MULTIPLIER:-4}" "$@"
  local rc=$?
  logs+=("$dir/meson-logs/$name.json")
  return $rc
}

step_build() {
  setup "$out/debug" && ninja -C "$out/debug" && run_suites "$out/debug" tests --no-suite package
}

step_sanitize() {
  # Leak reports belong to the leak step, which knows the toolkit's one-time allocations.
  setup "$out/asan" -Db_sanitize=address,undefined -Db_lundef=false -Dbenchmarks=false \
    -Dcpp_args=-fno-sanitize-recover=all -Dc_args=-fno-sanitize-recover=all &&
    ninja -C "$out/asan" &&
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_suites "$out/asan" sanitize --suite unit --suite host --suite x11 --suite zorvik
}

step_leaks() {
  bash tools/leak-check.sh "$out"
  local rc=$?
  logs+=("$out/asan/meson-logs/leaks.json")
  return $rc
}

step_fuzz() {
  bash tools/fuzz.sh "$out"
}

step_package() {
  # Installs the built package for real, checks it in Nemo, and purges it again.
  setup "$out/debug" && ninja -C "$out/debug" && ZV_PACKAGE_TEST=1 run_suites "$out/debug" package --suite package
}

for step in $steps; do
  echo "=================== step: $step"
  if ! "step_$step"; then
    failed_steps+=("$step")
    echo "=================== step $step FAILED"
  fi
done

/usr/bin/python3 tools/summarize-tests.py "${logs[@]}"
if [ ${#failed_steps[@]} -ne 0 ]; then
  echo "failed steps: ${failed_steps[*]}"
  exit 1
fi
echo "all steps passed: $steps"
