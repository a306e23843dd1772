#!/usr/bin/env bash
# Leak check of the module's own allocations: the unit suites (builder, starts, name helpers,
# classification) built with AddressSanitizer, run with LeakSanitizer on. Only the toolkit's known
# one-time allocations are suppressed, in tools/lsan.supp, each with its reason.
#   tools/leak-check.sh [BUILD_ROOT]    (the sanitized build in BUILD_ROOT/asan, default ./_build/asan)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/_build}/asan
bash "$here/tools/configure.sh" "$dir" -Db_sanitize=address,undefined -Db_lundef=false -Dbenchmarks=false \
  -Dcpp_args=-fno-sanitize-recover=all || exit 1
ninja -C "$dir" || exit 1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$here/tools/lsan.supp:print_suppressions=0:report_objects=1 \
G_SLICE=always-malloc G_DEBUG=fatal-criticals,gc-friendly \
  meson test -C "$dir" --print-errorlogs --suite unit --suite host --logbase leaks \
    --timeout-multiplier "${ZV_TIMEOUT_MULTIPLIER:-4}"
