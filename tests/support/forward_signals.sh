# shellcheck shell=bash
# Sourced by the scripts that run as the first process of their own PID namespace: there a signal
# has no default action, so a stop must be passed on to the one child that does the work.
# run_forwarding CMD...: runs CMD, passes TERM, INT and HUP on to it, and exits with its status.
run_forwarding() {
  "$@" &
  local child=$!
  # shellcheck disable=SC2064  # the child's pid, fixed now
  trap "kill -TERM $child 2>/dev/null" TERM INT HUP
  local status=0
  wait "$child" || status=$?
  if [ "$status" -gt 128 ]; then wait "$child" || status=$?; fi  # the trap interrupted the first wait
  exit "$status"
}
