#!/usr/bin/env bash
# The notes MCP server under load, beside a minimal server built with the official MCP SDK over
# the same notes.json, at 1,000 and 10,000 notes (about 3.4 KB a note): the cold read of the
# file against simdjson's DOM parser; list_notes, read_note and search_notes over the HTTP host
# with 1 and 8 clients and over stdio one request at a time, each with the server's page faults
# per request; at 1,000 notes also our host with 200 idle connections held open beside the
# clients (its throughput and p99 as a ratio to the run without them). Not part of the test run.
#   bench/mcp_bench.sh [seconds per HTTP run, default 5] [requests per stdio run at 1,000 notes, default 2000]
# NOTE_COUNTS="1000 10000" chooses the file sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${1:-5}
requests=${2:-2000}
counts=${NOTE_COUNTS:-1000 10000}
targets=(mcp_load_bench mcp_http_test_host quillo_notes_mcp_server)
read_bench=0
if ninja -C "$build" -t targets all 2>/dev/null | grep '^notes_read_bench:' >/dev/null; then
  targets+=(notes_read_bench)
  read_bench=1
fi
ninja -C "$build" "${targets[@]}" >/dev/null

data=$(mktemp -d /tmp/quillo-mcp-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
load="$build/bench/mcp_load_bench"
echo "$(nproc) cores"

tool_name() { case $1 in list) echo list_notes ;; read) echo read_note ;; *) echo search_notes ;; esac; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
# Minor plus major page faults of a process so far (fields 10 and 12 of its stat line).
faults() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $8 + $10 }'; }

for count in $counts; do
  export QUILLO_NOTES_DATA_DIR=$data/$count
  mkdir -p "$QUILLO_NOTES_DATA_DIR"
  "$load" make-notes "$count"
  echo
  echo "== $count notes, notes.json $(stat -c %s "$QUILLO_NOTES_DATA_DIR/notes.json") bytes"
  if ((read_bench)); then
    echo "cold read: $("$build/bench/notes_read_bench" "$QUILLO_NOTES_DATA_DIR/notes.json")"
  fi

  ours=$(free_port)
  QUILLO_NOTES_MCP_PORT=$ours "$build/tests/mcp_host/mcp_http_test_host" 2>"$data/host-$count.err" &
  ours_pid=$!
  pids+=("$ours_pid")
  reference=$(free_port)
  node "$root/bench/mcp_reference_server.mjs" http "$reference" >/dev/null &
  reference_pid=$!
  pids+=("$reference_pid")
  wait_for "$ours"
  wait_for "$reference"

  printf '%-10s %-13s %-8s %-10s %-16s %s\n' server tool clients transport faults_per_req result
  for tool in list read search; do
    for clients in 1 8; do
      for server in ours reference; do
        port=${!server}
        pid_name=${server}_pid
        pid=${!pid_name}
        before=$(faults "$pid")
        result=$("$load" http "$port" "$tool" "$clients" "$seconds")
        after=$(faults "$pid")
        per=$(awk -v a="$before" -v b="$after" -v n="$(field requests "$result")" 'BEGIN { printf "%.1f", (b - a) / n }')
        printf '%-10s %-13s %-8s %-10s %-16s %s\n' "$server" "$(tool_name "$tool")" "$clients" http "$per" "$result"
      done
    done
  done

  if [[ $count == "$(awk '{ print $1 }' <<<"$counts")" ]]; then
    echo
    echo "our HTTP host with 200 idle connections held open (ratio to the run without them)"
    printf '%-12s %-8s %-10s %-10s %s\n' tool clients rps_ratio p99_ratio result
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
  fi
  kill "$ours_pid" "$reference_pid" 2>/dev/null || true
  wait "$ours_pid" "$reference_pid" 2>/dev/null || true

  echo
  # Fewer requests on larger files, and fewer still for the reference, which parses the whole
  # file on every request, keep the runs short.
  our_requests=$((requests * 1000 / count))
  ((our_requests >= 200)) || our_requests=200
  reference_requests=$((requests * 100 / count))
  ((reference_requests >= 30)) || reference_requests=30
  for tool in list read search; do
    printf '%-10s %-13s %-8s %-10s %s\n' ours "$(tool_name "$tool")" 1 stdio \
      "$("$load" stdio "$tool" "$our_requests" "$build/quillo-notes-mcp-server" serve --stdio)"
    printf '%-10s %-13s %-8s %-10s %s\n' reference "$(tool_name "$tool")" 1 stdio \
      "$("$load" stdio "$tool" "$reference_requests" node "$root/bench/mcp_reference_server.mjs" stdio)"
  done
  # The readiness probe accounts for one failure line of our host; the idle runs add the shed
  # connections' lines, at most one a second.
  echo "our host's failure lines: $(wc -l <"$data/host-$count.err")"
done
