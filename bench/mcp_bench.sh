#!/usr/bin/env bash
# The notes MCP server under load, beside a minimal server built with the official MCP SDK over
# the same notes.json of 1,000 notes: the HTTP host for list_notes and read_note with 1, 8 and
# 32 clients, our host again with 200 idle connections held open beside the clients (its
# throughput and p99 as a ratio to the run without them), and each stdio server for a
# pipelined stream. Not part of the test run.
#   bench/mcp_bench.sh [seconds per HTTP run, default 5] [requests per stdio run, default 2000]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${1:-5}
requests=${2:-2000}
ninja -C "$build" mcp_load_bench mcp_http_test_host quillo_notes_mcp_server >/dev/null

data=$(mktemp -d /tmp/quillo-mcp-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
export QUILLO_NOTES_DATA_DIR=$data
load="$build/bench/mcp_load_bench"
"$load" make-notes 1000
echo "notes.json: $(stat -c %s "$data/notes.json") bytes, 1000 notes; $(nproc) cores"

tool_name() { [[ $1 == list ]] && echo list_notes || echo read_note; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; }

ours=$(free_port)
QUILLO_NOTES_MCP_PORT=$ours "$build/tests/mcp_host/mcp_http_test_host" 2>"$data/host.err" & pids+=($!)
reference=$(free_port)
node "$root/bench/mcp_reference_server.mjs" http "$reference" >/dev/null & pids+=($!)
wait_for "$ours"
wait_for "$reference"

printf '%-8s %-12s %-8s %-10s %s\n' server tool clients transport result
for tool in list read; do
  for clients in 1 8 32; do
    for server in ours reference; do
      port=${!server}
      printf '%-8s %-12s %-8s %-10s %s\n' "$server" "$(tool_name "$tool")" "$clients" http \
        "$("$load" http "$port" "$tool" "$clients" "$seconds")"
    done
  done
done
echo
echo "our HTTP host with 200 idle connections held open (ratio to the run without them)"
printf '%-12s %-8s %-10s %-10s %s\n' tool clients rps_ratio p99_ratio result
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
for tool in list read; do
  for clients in 1 8; do
    plain=$("$load" http "$ours" "$tool" "$clients" "$seconds")
    idle=$("$load" http "$ours" "$tool" "$clients" "$seconds" 200)
    printf '%-12s %-8s %-10s %-10s %s\n' "$(tool_name "$tool")" "$clients" \
      "$(awk -v a="$(field rps "$idle")" -v b="$(field rps "$plain")" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="$(field p99_ms "$idle")" -v b="$(field p99_ms "$plain")" 'BEGIN { printf "%.2f", a / b }')" \
      "$idle"
  done
done
echo
for tool in list read; do
  printf '%-8s %-12s %-8s %-10s %s\n' ours "$(tool_name "$tool")" 1 stdio \
    "$("$load" stdio "$tool" "$requests" "$build/quillo-notes-mcp-server" serve --stdio)"
  printf '%-8s %-12s %-8s %-10s %s\n' reference "$(tool_name "$tool")" 1 stdio \
    "$("$load" stdio "$tool" "$requests" node "$root/bench/mcp_reference_server.mjs" stdio)"
done
# The readiness probe above accounts for one failure line of our host; the idle runs add the
# shed connections' lines, at most one a second.
echo "our host's failure lines: $(wc -l <"$data/host.err")"
