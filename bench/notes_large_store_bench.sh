#!/usr/bin/env bash
# Typed → saved and memory on large stores, in the whole program (the real WebKitGTK windows and
# pages) under its own Xvfb in a private /tmp. Not part of the test run.
#   bench/notes_large_store_bench.sh [note counts, default "3300 10000"]
# 3,300 notes of the trials' kind make a notes.json of 17 MB, 10,000 one of 52 MB.
#
# Method, per store: notes.json is seeded, the program starts on it and its notes window is
# shown; once the window's first load is in (its second store-revision call), the editor of a new
# note takes 10 words, one at a time with xdotool, each followed by a wait until notes.json holds
# it: typed → saved is the time from xdotool's return to the first sight of the word in the file
# (its size or inode checked every 20 ms, the file searched when either moved). Memory: the
# resident memory of the program and every process below it (the web, network and other helper
# processes), sampled every 100 ms, as the sum of their Pss (shared pages divided among the
# processes that map them) and, for comparison, of their VmRSS (shared pages counted once per
# process); the peak of the sum while the 10 words are typed and saved ("editing"), and from the
# start to the end of the first load ("start"); each process's Pss once the words are saved.
#
# Figures (pinned with `taskset -c 0,1` on an 8-core machine whose other cores ran other work,
# load average 2 to 6; "first load" includes the program's start):
#   empty store:               typed → saved 0.47 / 0.50 / 0.53 s; Pss 270 MB (RSS summed 811 MB)
#   3,300 notes (17 MB):       typed → saved 0.45 / 0.46 / 0.47 s; Pss start 366, editing 317 MB
#   10,000 notes (52 MB):      first load 9.4 s; typed → saved 0.46 / 0.49 / 0.50 s;
#                              Pss start 495, editing 474 MB (RSS summed 1,061 and 1,039 MB)
#   of which, after editing:   the program 154 MB (53 with an empty store), the notes window's web
#                              process 145 MB (75), the other two web processes 54 and 41 MB, the
#                              network process 16 MB
# Before the notes sidebar drew only the rows near its view, 10,000 notes took 21.3 / 26.7 /
# 66.8 s from typed to saved, at 1,787 MB of RSS summed while editing.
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

# resident_kb <pid>: the resident set of the process and all below it, summed two ways: VmRSS
# (each process's shared pages counted in every process that maps them: the WebKit libraries
# alone are counted once a process) and Pss (each shared page divided among the processes that
# share it: what the processes hold together).
resident_kb() {
  local rss=0 pss=0 process kb
  for process in $(descendants "$1"); do
    kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$process/status" 2>/dev/null)
    rss=$((rss + ${kb:-0}))
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$process/smaps_rollup" 2>/dev/null)
    pss=$((pss + ${kb:-0}))
  done
  echo "$rss $pss"
}
# sample_memory <file>: "time rss-kB pss-kB" lines every 100 ms while the program runs.
sample_memory() {
  while kill -0 "$pid" 2>/dev/null; do
    echo "$(date +%s.%N) $(resident_kb "$pid")"
    sleep 0.1
  done >"$1"
}
# peak_between <file> <from> <to> <column: 2 rss, 3 pss>: the peak in MB.
peak_between() { awk -v from="$2" -v to="$3" -v c="$4" '$1 >= from && $1 <= to && $c > peak { peak = $c } END { printf "%.0f", peak / 1024 }' "$1"; }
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
  # Each process's part at the end, the overlay's and the main window's web processes among them.
  shares=""
  for process in $(descendants "$pid"); do
    shares+=" $(cat "/proc/$process/comm" 2>/dev/null)[$process] $(awk '/^Pss:/ { printf "%.0f", $2 / 1024 }' "/proc/$process/smaps_rollup" 2>/dev/null) MB;"
  done
  stop_quillo
  wait "$sampler" 2>/dev/null
  read -r low median high < <(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)], v[NR] }')
  echo "$count notes ($size_mb MB): first load ${load_s} s; typed → saved min/median/max ${low} / ${median} / ${high} s;" \
    "peak resident memory of all program processes (Pss): start $(peak_between "$work/memory-$count" "$started" "$loaded" 3) MB," \
    "editing $(peak_between "$work/memory-$count" "$editing_from" "$editing_to" 3) MB;" \
    "VmRSS summed: start $(peak_between "$work/memory-$count" "$started" "$loaded" 2) MB, editing $(peak_between "$work/memory-$count" "$editing_from" "$editing_to" 2) MB"
  echo "  Pss after editing:$shares"
done
