#!/usr/bin/env bash
# Key → paint in the notes window with an empty store against a store of 10,000 notes (52 MB),
# in the whole program (the real WebKitGTK windows and pages) under its own Xvfb in a private
# /tmp. Not part of the test run.
#   bench/notes_store_key_paint_bench.sh [pairs, default 5] [keys per run, default 60]
# Build first: `make build` and `cmake --build build --target editor_paint_probe`.
#
# Method: a pair is one run on each store, the order alternating from pair to pair (empty first
# in odd pairs), so the machine's load meets both alike. A run seeds a fresh notes folder (none,
# or 10,000 notes of the kind the large-store bench seeds), starts the program on it in a fresh
# home (the caret does not blink: gtk-cursor-blink off, so a repaint is a key's), shows the notes
# window, waits for its first load (its second store-revision call), makes a new note (Ctrl+N)
# and types KEYS keys into it through XTest with build/bench/editor_paint_probe: x, a space
# every tenth, 120 ms after each repaint and 450 ms after every eighth key, so the saves and
# hand-overs that typing starts run while the next keys come. A key's time is from its press to
# the window's first repaint after it (XDamage). The run counts only when notes.json then holds
# most of the typed text. Per run p50 / p90 / max; per pair the ratio of the large store's p90 to the
# empty store's; the table gives min / median / max of those ratios.
#
# Figures, 17 Dec 2026, main at d539a96, 60 keys a run, `nice -n -10 taskset -c 2,3` (the
# machine's other work, load average 30 to 54 on 8 cores, kept off the two cores), WebKitGTK
# 2.50.6 on Xvfb; a pair is left out when a run's notes.json did not get the text within 60 s.
# Two series (5 pairs, 4 complete; 3 pairs, 3 complete), 7 pairs:
#   empty store p90 124 to 206 ms (p50 62 to 103 ms); 10,000 notes p90 140 to 524 ms
#   p90 ratio min / median / max 0.83× / 1.18× / 3.16× (the 3.16× pair: p50 160 ms, max 1.1 s)
# and an earlier series of 5 pairs, 3 complete: 0.97× / 1.36× / 1.65×.
# Keys that overlapped a rewrite of notes.json (timed in the program): in one 10,000-note run
# 43 rewrites of 60 to 1,100 ms (most 200 to 300 ms) came during 60 keys, the processor busy
# writing for most of the typing; the 34 keys that overlapped one had a median of 71 ms, the 26
# others 41 ms. With the empty store the slowest keys ended as a write began (the page was
# busy, then painted and saved), not behind one.
# Tried, not kept: the notes commands on a thread of nice 10, side by side with the series
# above on two other cores, 7 pairs: 0.46× / 0.73× / 1.55×. The whole-program kill case
# (24-notes-kill), under that load, lost words typed more than a second before the kill in all
# three trials of its small store with that thread (5 words), and 1 of 12 with main's program:
# the lower priority delays the write of the changes the program keeps for the window.
# Figures, 18 Dec 2026, main at c299bf3, 60 keys a run, `taskset -c 4-7` with those four cores
# running only this bench (other engineers' tests on cores 0-3, the machine's 1-minute load
# average 11.0 to 16.6), 5 pairs, all complete:
#   empty store p90 34.9 to 43.6 ms (p50 24 to 27 ms); 10,000 notes p90 27.9 to 35.7 ms (p50 19 to 21 ms)
#   p90 ratio by pair 0.76× 0.86× 0.83× 0.68× 0.83×: min / median / max 0.68× / 0.83× / 0.86×
# With cores of its own the large store's keys are no slower than the empty store's: the
# figures above were the machine's load, not the saves.
# Tried, not kept: the window's own saves counted in the spacing of the held writes (the next
# held write at least twice the save's time after it, at most 250 ms), run beside the series
# above in each pair (the two builds' order alternating): 0.84× / 0.84× / 1.11×, its ratio over
# main's in the same pair 1.01× / 1.11× / 1.29×; no gain. Its kill case (24-notes-kill, 10 runs,
# 50 kills) kept every word, as main's did.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
free_display='taken=$(ss -xlH); skip=$((150 + RANDOM % 200)); for n in $(seq 90 400); do if ((n < skip)) || grep -qE "[ @]/tmp/.X11-unix/X$n " <<<"$taken"; then touch /tmp/.X$n-lock; fi; done'
pairs=${1:-5}
keys=${2:-60}
if [[ ${QUILLO_BENCH_INSIDE:-} != 1 ]]; then
  exec unshare -m --propagation private bash -c "mount -t tmpfs tmpfs /tmp && $free_display && source '$root/scripts/test-env.sh' &&
    QUILLO_BENCH_INSIDE=1 bash '$0' '$pairs' '$keys'"
fi
set +e
source "$root/tests/e2e/lib.sh"
probe=$build/bench/editor_paint_probe
[[ -x $probe ]] || { echo "build first: $probe is missing"; exit 1; }
helper="python3 $root/tests/e2e/notes_kill.py"

events_since() { tail -n "+$((events_from + 1))" "$events_log" | grep -cx "$1"; }
first_load_done() { (($(events_since 'invoke quillo_notes_revision') >= 2)); }
notes_rendered() { window_rendered "$notes" 780x580 "$work/notes.png"; }
# Most of the typed text (a key or two typed before the new note's editor took the focus may go
# elsewhere): x nine times and a space, five times over.
typed_text=$(python3 -c "print((('x' * 9 + ' ') * 5).strip())")
saved() { grep -qF "$typed_text" "$1"; }

$helper seed "$work/seeded.json" 10000
# stats <file>: p50 p90 max of the numbers in the file.
stats() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.1f %.1f %.1f", v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.5)], v[NR] }'; }

run_once() { # run_once <count> <label>: writes "p50 p90 max" to $work/result-<label>, nothing when the run failed
  local count=$1 label=$2 notes_dir
  notes_dir=$work/store-$label
  rm -rf "$notes_dir" "$work/home-$label"
  mkdir -p "$notes_dir"
  ((count > 0)) && cp "$work/seeded.json" "$notes_dir/notes.json"
  export HOME=$work/home-$label XDG_DATA_HOME=$work/home-$label/.local/share XDG_CACHE_HOME=$work/home-$label/.cache
  export XDG_CONFIG_HOME=$work/home-$label/.config
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-cursor-blink = false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  events_from=$(wc -l <"$events_log")
  start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
  if ! { show_notes && wait_for 60 notes_rendered && wait_for 600 first_load_done; }; then
    echo "$label: the notes window or its first load did not come"
    stop_quillo
    return
  fi
  sleep 2
  "$probe" "Quillo Notes" click 500 300
  xdotool key ctrl+n
  sleep 2
  "$probe" "Quillo Notes" type "$keys" 120 8 450 >"$work/keys-$label" 2>"$work/probe-$label.err"
  local typed=$?
  wait_for 20 saved "$notes_dir/notes.json"
  local stored=$?
  stop_quillo
  ((typed == 0)) || echo "$label: the probe failed: $(tail -n 1 "$work/probe-$label.err")"
  ((stored == 0)) || echo "$label: notes.json did not get the typed text"
  ((typed == 0 && stored == 0)) && stats "$work/keys-$label" >"$work/result-$label"
}

echo "$pairs pairs of $keys keys, WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), Xvfb, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
ratios=()
for ((pair = 1; pair <= pairs; pair++)); do
  if ((pair % 2 == 1)); then order="0 10000"; else order="10000 0"; fi
  declare -A result=()
  for count in $order; do
    run_once "$count" "$count-$pair"
    result[$count]=$(cat "$work/result-$count-$pair" 2>/dev/null)
  done
  if [[ -z ${result[0]} || -z ${result[10000]} ]]; then
    echo "pair $pair: a run did not complete (empty: '${result[0]}', 10,000: '${result[10000]}')"
    continue
  fi
  read -r e50 e90 emax <<<"${result[0]}"
  read -r b50 b90 bmax <<<"${result[10000]}"
  ratio=$(python3 -c "import sys; print(f'{float(sys.argv[2]) / float(sys.argv[1]):.2f}')" "$e90" "$b90")
  ratios+=("$ratio")
  echo "pair $pair ($order): empty p50/p90/max $e50 / $e90 / $emax ms; 10,000 notes $b50 / $b90 / $bmax ms; p90 ratio ${ratio}×"
done
if ((${#ratios[@]} > 0)); then
  read -r low mid high < <(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)], v[NR] }')
  echo "p90 ratio (10,000 notes / empty) over ${#ratios[@]} pairs: min / median / max ${low}× / ${mid}× / ${high}×; load $(cut -d' ' -f1-3 /proc/loadavg)"
fi
