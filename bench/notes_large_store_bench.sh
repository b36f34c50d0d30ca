#!/usr/bin/env bash
# Typed → saved and memory on large stores, in the whole program (the real WebKitGTK windows and
# pages) under its own Xvfb in a private /tmp. Not part of the test run.
#   bench/notes_large_store_bench.sh [note counts, default "3300 10000"]
# 3,300 notes of the trials' kind make a notes.json of 8 MB, 10,000 one of 50 MB.
#
# Method, per store: notes.json is seeded, the program starts on it and its notes window is
# shown; once the window's first load is in (its second store-revision call), the editor of a new
# note takes 10 words, one at a time with xdotool, each followed by a wait until notes.json holds
# it: typed → saved is the time from xdotool's return to the first sight of the word in the file
# (its size or inode checked every 20 ms, the file searched when either moved). Memory: the
# resident set (VmRSS) of the program and every process below it (the web, network and other
# helper processes), summed, sampled every 100 ms; the peak of the sum while the 10 words are
# typed and saved ("editing"), and from the start to the end of the first load ("start").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Abstract X sockets are shared between mount namespaces: the displays other X servers of the
# machine hold (ss lists them with or without the leading @) are marked taken in the private
# /tmp, so the test environment picks another, and the program never reaches another's display.
# The numbers below a random one are skipped too, so runs started together do not race for one.
free_display='taken=$(ss -xlH); skip=$((150 + RANDOM % 200)); for n in $(seq 90 400); do if ((n < skip)) || grep -qE "[ @]/tmp/.X11-unix/X$n " <<<"$taken"; then touch /tmp/.X$n-lock; fi; done'
counts=${1:-3300 10000}
if [[ ${QUILLO_BENCH_INSIDE:-} != 1 ]]; then
  exec unshare -m --propagation private bash -c "mount -t tmpfs tmpfs /tmp && $free_display && source '$root/scripts/test-env.sh' &&
    QUILLO_BENCH_INSIDE=1 bash '$0' '$counts'"
fi
set +e
source "$root/tests/e2e/lib.sh"
helper="python3 $root/tests/e2e/notes_kill.py"

resident_kb() {
  local total=0 process kb
  for process in $(descendants "$1"); do
    kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$process/status" 2>/dev/null)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
# sample_memory <file>: "time kB" lines every 100 ms while the program runs.
sample_memory() {
  while kill -0 "$pid" 2>/dev/null; do
    echo "$(date +%s.%N) $(resident_kb "$pid")"
    sleep 0.1
  done >"$1"
}
peak_between() { awk -v from="$2" -v to="$3" '$1 >= from && $1 <= to && $2 > peak { peak = $2 } END { printf "%.0f", peak / 1024 }' "$1"; }
events_since() { tail -n "+$((events_from + 1))" "$events_log" | grep -cx "$1"; }
first_load_done() { (($(events_since 'invoke quillo_notes_revision') >= 2)); }
notes_rendered() { window_rendered "$notes" 780x580 "$work/notes.png"; }
file_stamp() { stat -c '%i %s %Y' "$1" 2>/dev/null; }
# saved_after <file> <word> <stamp>: waits until the file holds the word; prints the seconds.
wait_saved() {
  local file=$1 word=$2 from=$3 stamp=
  while :; do
    local now_stamp
    now_stamp=$(file_stamp "$file")
    if [[ $now_stamp != "$stamp" ]]; then
      stamp=$now_stamp
      grep -qF "$word" "$file" && break
    fi
    sleep 0.02
  done
  python3 -c "import sys, time; print(f'{time.time() - float(sys.argv[1]):.3f}')" "$from"
}

for count in $counts; do
  notes_dir=$work/store-$count
  mkdir -p "$notes_dir"
  echo '{"readWriteEnabled": true}' >"$notes_dir/notes-mcp-settings.json"
  $helper seed "$notes_dir/notes.json" "$count"
  size_mb=$(python3 -c "import os, sys; print(f'{os.path.getsize(sys.argv[1]) / 1e6:.1f}')" "$notes_dir/notes.json")
  export HOME=$work/home-$count XDG_DATA_HOME=$work/home-$count/.local/share XDG_CACHE_HOME=$work/home-$count/.cache
  export XDG_CONFIG_HOME=$work/home-$count/.config
  mkdir -p "$XDG_CONFIG_HOME"
  events_from=0
  [[ -f $events_log ]] && events_from=$(wc -l <"$events_log")
  started=$(date +%s.%N)
  start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
  sample_memory "$work/memory-$count" &
  sampler=$!
  show_notes
  wait_for 60 notes_rendered
  wait_for 600 first_load_done
  loaded=$(date +%s.%N)
  load_s=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$started" "$loaded")
  xdotool mousemove --window "$notes" 500 300 click 1
  xdotool key ctrl+n
  sleep 1
  times=()
  editing_from=$(date +%s.%N)
  for word in 1 2 3 4 5 6 7 8 9 10; do
    token="bench${count}w${word}z"
    xdotool type --delay 40 "$token "
    times+=("$(wait_saved "$notes_dir/notes.json" "$token" "$(date +%s.%N)")")
    sleep 1
  done
  editing_to=$(date +%s.%N)
  stop_quillo
  wait "$sampler" 2>/dev/null
  read -r low median high < <(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)], v[NR] }')
  echo "$count notes ($size_mb MB): first load ${load_s} s; typed → saved min/median/max ${low} / ${median} / ${high} s;" \
    "peak resident memory of all program processes: start $(peak_between "$work/memory-$count" "$started" "$loaded") MB," \
    "editing $(peak_between "$work/memory-$count" "$editing_from" "$editing_to") MB"
done
