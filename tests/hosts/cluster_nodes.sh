# What the cluster tests share, sourced after `set -euo pipefail`: a scratch
# directory ($tmp) for the nodes' files and logs, the nodes' processes
# ($pids, which a test adds each node it starts to), stopped on exit with
# the logs shown when the test failed, and the checks a test makes.
# shellcheck shell=bash

tmp=$(mktemp -d)
pids=()
# Stops every node started so far: politely, then for good after 15 s.
stop_nodes() {
  local pid deadline=$((SECONDS + 15))
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
finish() {
  local status=$?
  stop_nodes
  if [ $status -ne 0 ]; then
    for log in "$tmp"/*.log; do [ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; }; done
  fi
  rm -rf "$tmp"
}
trap finish EXIT

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}
expect() {
  [ "$2" = "$3" ] || fail "$1:" "  got:" "$2" "  expected:" "$3"
}
# Runs "$@" until it succeeds, for at most $1 seconds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
