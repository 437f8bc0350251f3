#!/usr/bin/env bash
# regex() on a dqlite cluster: three dqlite-demo nodes on 127.0.0.1, each
# started with the preload library, and SQL through the stock dqlite shell.
# The cluster answers through its leader, and again through the leader it
# elects after the first one is killed; a node started without
# GO_DQLITE_MULTITHREAD=1 stops at once, since the preload library has
# started SQLite before go-dqlite configures it.
# Usage: cluster_test.sh PRELOAD_LIBRARY
# Exits 77 (skipped) when go-dqlite, which ships both programs, is missing.
set -euo pipefail
preload=$(realpath "$1")
for program in dqlite-demo dqlite; do
  if ! command -v "$program" >/dev/null; then
    echo "$program is missing: install Debian's go-dqlite (scripts/install-deps does)"
    exit 77
  fi
done

# shellcheck source=SCRIPTDIR/../cluster_nodes.sh
source "$(dirname "$0")/../cluster_nodes.sh"

# Free ports, chosen by the kernel: an API port and a replication port a node.
read -r -a ports < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(6)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))')
address() { echo "127.0.0.1:${ports[$1 + 3]}"; }
servers="$(address 0),$(address 1),$(address 2)"

# start_node N [dqlite-demo options...]: node N in the background, logged.
start_node() {
  local node=$1
  shift
  GO_DQLITE_MULTITHREAD=1 LD_PRELOAD=$preload dqlite-demo --api "127.0.0.1:${ports[$node]}" \
    --db "$(address "$node")" --dir "$tmp/node$node" "$@" >"$tmp/node$node.log" 2>&1 &
  pids+=($!)
  node_pid[node]=$!
}
node_pid=()

# The dqlite shell on database demo, through the servers given (the whole
# cluster by default); its error output goes to $tmp/shell.err.
shell() {
  timeout 20 dqlite -s "${servers_for_shell:-$servers}" demo "$1" 2>"$tmp/shell.err"
}
leader() { shell .leader; }
has_three_voters() { [ "$(shell .cluster | grep -c '|voter$')" = 3 ]; }

# Without the variable, go-dqlite's own start-up configuration of SQLite
# fails and it panics before it listens.
status=0
timeout 20 env LD_PRELOAD="$preload" dqlite-demo --api "127.0.0.1:${ports[0]}" \
  --db "$(address 0)" --dir "$tmp/unset" >"$tmp/unset.log" 2>&1 || status=$?
grep -q 'panic: set single thread mode' "$tmp/unset.log" ||
  fail "dqlite-demo without GO_DQLITE_MULTITHREAD=1 did not stop at SQLite's configuration" \
    "(exit status $status); its output:" "$(cat "$tmp/unset.log")"

start_node 0
wait_until 30 leader >/dev/null || fail "the first node did not start"
start_node 1 --join "$(address 0)"
start_node 2 --join "$(address 0)"
wait_until 60 has_three_voters || fail "no three voters:" "$(shell .cluster || true)"

shell "create table words (word text)"
shell "insert into words values ('Straße'), ('STRASSE'), ('strasse'), ('apple'), ('ÉTÉ')"
count_query="select count(*) from words where regex(word, 'strasse|été')"

first_leader=$(leader)
expect "the count through the leader" "$(servers_for_shell=$first_leader shell "$count_query")" 3
expect "a caseless match beyond ASCII" "$(shell "select regex('Straße', 'STRAẞE'), regex('ÉTÉ', 'été')")" \
  "1|1"

# A statement run through exec carries the library's message; a failing query
# that returns rows comes back with its column name as the message.
if shell "update words set word = word where regex(word, 'é(')"; then
  fail "a faulty pattern did not fail the update"
fi
expect "the update's error" "$(head -n 1 "$tmp/shell.err")" \
  "Error: exec: regex error!! オフセット 3 で正規表現にエラーがあります: missing )"
if shell "select regex('abc', 'é(')"; then
  fail "a faulty pattern did not fail the query"
fi
expect "the query's error" "$(head -n 1 "$tmp/shell.err")" "Error: query: regex('abc', 'é(')"

# The leader dies; the other two elect one of themselves.
for node in 0 1 2; do
  if [ "$(address $node)" = "$first_leader" ]; then
    kill -KILL "${node_pid[$node]}"
    wait "${node_pid[$node]}" 2>/dev/null || true
  fi
done
new_leader() {
  local current
  current=$(leader) && [ -n "$current" ] && [ "$current" != "$first_leader" ]
}
elected_in=$SECONDS
wait_until 30 new_leader || fail "no new leader within 30 s"
echo "a new leader after $((SECONDS - elected_in)) s"
second_leader=$(leader)
expect "the count through the new leader" "$(servers_for_shell=$second_leader shell "$count_query")" 3
servers_for_shell=$second_leader shell "insert into words values ('Ünïcode')"
expect "the inserted row, matched" "$(shell "select count(*) from words where regex(word, 'üNÏ')")" 1
