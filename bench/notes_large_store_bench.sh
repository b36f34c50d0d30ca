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
# processes that map them), of their private pages (what no other process maps) and, for
# comparison, of their VmRSS (shared pages counted once per process); the peak of each sum while
# the 10 words are typed and saved ("editing"), and from the start to the end of the first load
# ("start"); each process's Pss once the words are saved, and each process's own peak Pss and
# private pages while editing. Pss moves from run to run with the other programs of the machine:
# the WebKit libraries' pages are divided among every process that maps them, other sessions'
# WebKit processes included (the empty store read 235 to 341 MB of Pss minutes apart). The
# private pages move little, and all that grows with the store is in them.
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
#
# Once the notes file no longer kept the file's text beside the parsed list (the list gives the
# text again, in pieces, when the file is compared) and wrote notes.json in pieces instead of
# making its 52 MB text whole first. Pinned with `taskset -c 2,3`, load average 3 to 14; each
# figure as min / median / max over the runs (typed → saved: the fastest word, each run's
# median, the slowest word):
#   before, 2 runs of "0 10000":
#     empty store:             Pss editing 240 / 241 MB; private 185 / 186 MB
#     10,000 notes (52 MB):    typed → saved 0.50 / 0.56, 0.60 / 0.76 s; Pss editing 486 / 508 MB;
#                              private editing 436 / 452 MB; peaks of Pss/private while editing:
#                              the program 202/188 and 204/189 MB, the notes window's web process
#                              192/180 and 195/184 MB; the program's Pss after editing 153 and
#                              155 MB, its parsed list and the kept text of the file
#   after, 3 runs of "0 10000" (and 3 of "0 3300 10000" before the private pages were summed):
#     empty store:             Pss editing 264 / 267 / 341 MB; private 183 / 187 / 217 MB
#     3,300 notes (17 MB):     typed → saved 0.41 / 0.46, 0.46, 0.51 / 0.56 s; Pss editing 306 /
#                              316 / 394 MB
#     10,000 notes (52 MB):    typed → saved 0.47 / 0.48, 0.51, 0.57 / 0.65 s; Pss editing 406 /
#                              411 / 487 MB
#                              (408 / 424 / 479 in the other 3); private editing 330 / 337 /
#                              363 MB; peaks of Pss/private while editing: the program 113/91 to
#                              133/111 MB (39 private with an empty store), the notes window's
#                              web process 174/157 to 194/178 MB (63 to 67 private empty), the
#                              main and overlay web processes 46–84/32–53 MB and the network
#                              process 18–24/12–15 MB as with an empty store
# Then with the notes window's load taking each note into its normal form as its page comes
# in (the raw records of the whole list were held until the last page was in), 6 runs of
# "10000" (2 of them "0 10000"), load average 4 to 7:
#     empty store:             Pss editing 249 / 261 MB; private 184 / 186 MB
#     10,000 notes (52 MB):    typed → saved 0.458 / the runs' medians 0.476 to 0.502 / 0.567 s;
#                              Pss start 378 / 389 / 475 MB, editing 352 / 368 / 469 MB; private
#                              start 324 / 336 / 355 MB, editing 309 / 319 / 351 MB; peaks of
#                              private pages while editing: the program 91 / 92 / 111 MB, the
#                              notes window's web process 137 / 145 / 175 MB, the others as with
#                              an empty store
# The limit of 8 × 52 MB = 416 MB is met by the Pss in 4 of these 6 runs (before: 0 of 2), and
# by the private pages in all. The two runs above it had the Pss of every process higher, those
# the store does not touch included (the main window's web process 79 MB after editing instead
# of 50 to 54): the libraries were shared with fewer other processes then. What the store adds
# is 124 to 166 MB of private pages (about 2.6 × the file; 258 MB before): the program's parsed
# list, about 52 MB (each note's text is there twice, the note's and its version's), and about
# 75 to 110 MB in the notes window's web process (the list in the page's JavaScript heap, with
# the collector's headroom). The rest is the empty program: about 185 MB private and 235 to 341
# MB of Pss, mostly the four WebKit processes; with the store's part on top, the Pss stays
# within 416 MB only in a run whose empty program reads about 280 MB or less.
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
# share it: what the processes hold together), and the private pages alone (Private_Clean and
# Private_Dirty: what no other process maps); then each process's Pss as name[pid]:kB. Pss
# counts the shared library pages divided among every process of the machine that maps them:
# other programs' WebKit processes running meanwhile lower it, so it moves by tens of megabytes
# from run to run. The private pages do not, and they hold all that grows with the store. Each
# process's two as name[pid]:pss-kB:private-kB.
resident_kb() {
  local rss=0 pss=0 private=0 each="" process kb own
  for process in $(descendants "$1"); do
    kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$process/status" 2>/dev/null)
    rss=$((rss + ${kb:-0}))
    read -r kb own < <(awk '/^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { own += $2 } END { print pss + 0, own + 0 }' \
      "/proc/$process/smaps_rollup" 2>/dev/null)
    pss=$((pss + ${kb:-0}))
    private=$((private + ${own:-0}))
    each+=" $(cat "/proc/$process/comm" 2>/dev/null)[$process]:${kb:-0}:${own:-0}"
  done
  echo "$rss $pss $private$each"
}
# sample_memory <file>: "time rss-kB pss-kB private-kB name[pid]:pss-kB:private-kB..." lines every 100 ms
# while the program runs.
sample_memory() {
  while kill -0 "$pid" 2>/dev/null; do
    echo "$(date +%s.%N) $(resident_kb "$pid")"
    sleep 0.1
  done >"$1"
}
# peak_between <file> <from> <to> <column: 2 rss, 3 pss, 4 private>: the peak in MB.
peak_between() { awk -v from="$2" -v to="$3" -v c="$4" '$1 >= from && $1 <= to && $c > peak { peak = $c } END { printf "%.0f", peak / 1024 }' "$1"; }
# process_peaks <file> <from> <to>: each process's own peaks between the times, Pss/private in MB.
process_peaks() {
  awk -v from="$2" -v to="$3" '$1 >= from && $1 <= to {
      for (i = 5; i <= NF; i++) {
        split($i, part, ":")
        if (!(part[1] in pss)) order[++n] = part[1]
        if (part[2] > pss[part[1]]) pss[part[1]] = part[2]
        if (part[3] > own[part[1]]) own[part[1]] = part[3]
      } }
    END { for (i = 1; i <= n; i++) printf " %s %.0f/%.0f MB;", order[i], pss[order[i]] / 1024, own[order[i]] / 1024 }' "$1"
}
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
    "private: start $(peak_between "$work/memory-$count" "$started" "$loaded" 4) MB, editing $(peak_between "$work/memory-$count" "$editing_from" "$editing_to" 4) MB;" \
    "VmRSS summed: start $(peak_between "$work/memory-$count" "$started" "$loaded" 2) MB, editing $(peak_between "$work/memory-$count" "$editing_from" "$editing_to" 2) MB"
  echo "  Pss after editing:$shares"
  echo "  each process's peak Pss/private while editing:$(process_peaks "$work/memory-$count" "$editing_from" "$editing_to")"
done
