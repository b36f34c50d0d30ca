#!/usr/bin/env bash
# Two builds of the notes store side by side, paired and interleaved: the cold first read of
# notes.json (notes_read_bench's first_load against simdjson_first) and the MCP HTTP host under
# load (mcp_load_bench over mcp_http_test_host). Not part of the test run; the method and the
# figures are in bench/notes_paired_bench.md.
#   bench/notes_paired_bench.sh <build A> <build B> [pairs, default 5] [notes, default 10000]
# TOOLS ("search list read", or "none" for the cold reads alone), CLIENTS ("1 8"), SECONDS_PER_RUN (5) and READ_ROUNDS (10) choose the
# runs. Each build needs `ninja mcp_load_bench mcp_http_test_host notes_read_bench`.
set -euo pipefail
a=$1
b=$2
pairs=${3:-5}
count=${4:-10000}
tools=${TOOLS:-search list read}
[[ $tools == none ]] && tools=""
clients_list=${CLIENTS:-1 8}
seconds=${SECONDS_PER_RUN:-5}
read_rounds=${READ_ROUNDS:-10}

data=$(mktemp -d /tmp/quillo-paired-bench.XXXXXX)
host_pid=
cleanup() {
  [[ -n $host_pid ]] && kill "$host_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT

field() { sed -n "s/.*[ ^]$1=\([0-9.]*\).*/\1/p" <<<" $2"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 300); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; return 1; }
# summary <label> <values...>: min / median / max of the paired ratios.
summary() {
  local label=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v label="$label" '{ v[NR] = $1 } END { printf "%s: B/A min %.2f median %.2f max %.2f (n=%d)\n", label, v[1], v[int((NR + 1) / 2)], v[NR], NR }'
}

export QUILLO_NOTES_DATA_DIR=$data/store
mkdir -p "$QUILLO_NOTES_DATA_DIR"
"$a/bench/mcp_load_bench" make-notes "$count"
echo "$(nproc) cores; notes.json $(stat -c %s "$QUILLO_NOTES_DATA_DIR/notes.json") bytes; load average $(cut -d' ' -f1-3 /proc/loadavg)"
sleep 4 # the file's timestamps settle, as they have for a store in use

# The processor time of a process so far, user and system, in clock ticks (fields 14 and 15).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# One run of a host over the shared store; prints mcp_load_bench's line and the host's processor
# time per request, which a loaded machine disturbs far less than the rate.

host_run() {
  local build=$1 tool=$2 clients=$3 port
  port=$(free_port)
  QUILLO_NOTES_MCP_PORT=$port "$build/tests/mcp_host/mcp_http_test_host" >/dev/null 2>"$data/host.err" &
  host_pid=$!
  wait_port "$port"
  # The first request reads the store; the measured run starts after it.
  "$build/bench/mcp_load_bench" http "$port" "$tool" 1 1 >/dev/null
  local before result
  before=$(cpu_ticks "$host_pid")
  result=$("$build/bench/mcp_load_bench" http "$port" "$tool" "$clients" "$seconds")
  echo "$result host_cpu_ms_per_req=$(awk -v a="$before" -v b="$(cpu_ticks "$host_pid")" -v n="$(field requests "$result")" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", (b - a) * 1000 / hz / n }')"
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  host_pid=
}

declare -A rps_ratios p99_ratios cpu_ratios
cold_ratios=()
cold_cpu_ratios=()
cold_a=()
cold_b=()
for pair in $(seq "$pairs"); do
  # A first in odd pairs, B first in even ones.
  order=(a b)
  ((pair % 2)) || order=(b a)
  for tool in $tools; do
    for clients in $clients_list; do
      declare -A line=()
      for side in "${order[@]}"; do line[$side]=$(host_run "${!side}" "$tool" "$clients"); done
      echo "pair $pair $tool clients=$clients A: ${line[a]}"
      echo "pair $pair $tool clients=$clients B: ${line[b]}"
      key="$tool/$clients"
      rps_ratios[$key]+=" $(awk -v x="$(field rps "${line[b]}")" -v y="$(field rps "${line[a]}")" 'BEGIN { printf "%.3f", x / y }')"
      p99_ratios[$key]+=" $(awk -v x="$(field p99_ms "${line[b]}")" -v y="$(field p99_ms "${line[a]}")" 'BEGIN { printf "%.3f", x / y }')"
      cpu_ratios[$key]+=" $(awk -v x="$(field host_cpu_ms_per_req "${line[b]}")" -v y="$(field host_cpu_ms_per_req "${line[a]}")" 'BEGIN { printf "%.3f", x / y }')"
    done
  done
  declare -A cold=()
  for side in "${order[@]}"; do
    cold[$side]=$("${!side}/bench/notes_read_bench" "$QUILLO_NOTES_DATA_DIR/notes.json" "$read_rounds" |
      awk '{ for (i = 1; i < NF; i++) if ($i ~ /=$/) { $i = $i $(i + 1); $(i + 1) = "" } $0 = $0 }
           $1 == "first_load"     { sub("median_ms=", "", $2); ours = $2; sub("cpu_median_ms=", "", $4); cpu = $4 }
           $1 == "simdjson_first" { sub("median_ms=", "", $2); theirs = $2 }
           END { printf "%.2f %.2f %.3f %.2f", ours, theirs, ours / theirs, cpu }')
  done
  echo "pair $pair cold first read (first_load ms, simdjson_first ms, ratio, first_load processor ms) A: ${cold[a]} B: ${cold[b]}"
  cold_a+=("$(cut -d' ' -f3 <<<"${cold[a]}")")
  cold_b+=("$(cut -d' ' -f3 <<<"${cold[b]}")")
  cold_cpu_ratios+=("$(awk -v x="$(cut -d' ' -f4 <<<"${cold[b]}")" -v y="$(cut -d' ' -f4 <<<"${cold[a]}")" 'BEGIN { printf "%.3f", x / y }')")
  cold_ratios+=("$(awk -v x="$(cut -d' ' -f1 <<<"${cold[b]}")" -v y="$(cut -d' ' -f1 <<<"${cold[a]}")" 'BEGIN { printf "%.3f", x / y }')")
done

echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
for key in "${!rps_ratios[@]}"; do
  # shellcheck disable=SC2086
  summary "$key requests/s" ${rps_ratios[$key]}
  # shellcheck disable=SC2086
  summary "$key p99" ${p99_ratios[$key]}
  # shellcheck disable=SC2086
  summary "$key host processor time per request" ${cpu_ratios[$key]}
done
summary "cold first read, first_load ms" "${cold_ratios[@]}"
summary "cold first read, first_load processor ms" "${cold_cpu_ratios[@]}"
printf '%s\n' "${cold_a[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "cold first read against simdjson, A: min %.2f median %.2f max %.2f\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
printf '%s\n' "${cold_b[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "cold first read against simdjson, B: min %.2f median %.2f max %.2f\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
