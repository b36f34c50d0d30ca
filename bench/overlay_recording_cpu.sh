#!/usr/bin/env bash
# The CPU the whole program costs while it records, against the same recording with only the
# overlay's page frozen on its last frame: what the overlay's meter costs, all processes counted.
#
# Method: the built program (build/quillo) runs on a private Xvfb (software rendering, no
# compositing manager) with the test environment's sound server, whose null sink's monitor is
# the microphone; pink noise that rises and falls plays into the sink, so the meter moves as it
# does for speech. Alt+X starts a dictation; once the overlay shows the recording pill, each pair
# measures SECONDS of recording and SECONDS with the overlay's web process stopped (SIGSTOP: its
# page is frozen on its last frame while the audio, the level events and every other process run
# on), in alternating order. A figure is the user + system time (from /proc/<pid>/stat) of the
# program's process and all its descendants (the web and network processes) plus the X server,
# over the wall time of the window, as a share of one core (the program runs as users run it,
# without the test event log). The overlay's web process is the one
# whose stop freezes the overlay's picture on the screen. Figures are printed per pair, then the
# median, min and max of each column and of the per-pair ratio recording / frozen.
#
# Figures (Xvfb, no compositing manager, WebKitGTK 2.50 with Mesa's software renderer; the whole
# run pinned with `taskset -c 4-7` on a shared 8-core machine at a load average of 17 to 31;
# 10 s windows, 6 pairs each):
#   meter on every animation frame, composited view:  recording 63.2 %, frozen 19.6 %, ratio 3.21
#   at most 30 frames a second, drawn when changed:    recording 52.0 %, frozen 21.8 %, ratio 2.40 (4 pairs)
#   and the view drawn without the compositing path:  recording 45.7 %, frozen 23.6 %, ratio 1.90
# The overlay's web process went from 34.2 % to 13.3 %, the X server from 2.3 % to 0.7 %; most of
# the frozen figure is the program's audio capture (the sound server client's threads).
#
# Again on 2026-12-17 (same code as the last row; `taskset -c 4,5`, the machine's 1-minute load
# average 10.0 to 21.0 over the run; 10 s windows, 8 pairs):
#   recording min 8.5 / median 9.3 / max 10.2 %, frozen 3.0 / 3.3 / 3.8 %, ratio 2.43 / 2.73 / 3.13
# Per process (medians, recording / frozen): the program 5.1 / 3.2, the overlay's web process
# 3.8 / 0.0, the X server 0.2 / 0.0, the other web processes 0.3 / 0.1. Per thread over one 10 s
# window each: the overlay's web process main thread 2.7 and its IPC receive thread 0.8 (the
# level events, about 60 a second, and the meter's frames, about 20 a second reach the screen);
# the program's main thread 1.7 / 0.3 (the level deliveries to the overlay and painting its
# frames into the X window) and its IPC receive thread 0.6 / 0.1; the sound server client's
# threads 2.3 / 2.2 in both. Recording and frozen figures alike are about a fifth of the rows
# above (two cores instead of four, and another load beside them; not explained further), so the
# ratio is above 2 although the meter's own cost is only about 6 points of one core, against
# 3.3 for everything else.
#
# Candidates tried later that day, each against the same code (`taskset -c 4,5`, 1-minute load
# average 1 to 6; 8 s windows, 4 pairs unless said), as recording / frozen %, ratio (medians):
#   the code as it is                                     7.0 / 2.7, 2.56; 7 pairs of 10 s: 8.0 / 2.7, 3.00
#   meter frames from a timer alone, no animation frame   7.5 / 3.1, 2.44; again 7.6 / 2.7, 2.81
#   events through one prepared function, JSON arguments  7.2 / 3.0, 2.38; 7 pairs of 10 s: 7.0 / 2.2, 3.21
#   and level events at most every 33 ms, not 16 ms       7.0 / 2.5, 2.87
#   no shadow and no rounded clip around the meter        7.0 / 2.9, 2.49
#   no level events delivered, the meter fed random levels 5.4 / 2.9, 1.97
#   (not a candidate: it looks different) 10 frames a second 6.8 / 2.8, 2.47
# None of the four candidates moves the recording figure beyond the spread between runs (the
# overlay's web process stays at 2.9 to 3.2 %, the program at 3.6 to 4.4 %), so none was kept.
# Halving the events or drawing a third of the frames saves 0.2 to 1 point, no events at all
# about 1.6 (its random levels may draw fewer frames than speech): the cost does not follow the
# number of events or frames. A profile of the overlay's web process and the program (perf, 8 s
# while recording) is flat: wake-ups, IPC, the main loops' dispatch and the allocator, with no
# parsing, painting or JSON work standing out. The ratio moves mostly with the frozen figure
# (the sound server client's threads under the machine's load): 2.2 to 3.2 for the same code.
#
# 18 Dec 2026, main at c299bf3, `taskset -c 4-7` with those cores running only this bench (other
# engineers' tests on cores 0-3, 1-minute load average 5.8 to 14.4), 8 s windows, 5 pairs a run,
# two runs for each way of starting (Alt+X; F6, the hold-to-record key, held), per-pair ratios
# min / median / max and the medians of recording and frozen:
#   Alt+X, 10 pairs  1.79 / 2.11 / 2.90   recording 27.4 %, frozen 13.2 %, overlay web process 9.4 and 9.8 %
#   F6 held, 10 pairs 1.96 / 2.22 / 2.43  recording 27.3 %, frozen 12.7 %, overlay web process 9.2 and 9.5 %
# The meter costs 14 to 15 points of one core; the program's process is 14 to 19 % recording and
# 10 to 14 % frozen. Tried beside it, not kept: the level that comes once three quarters of a
# frame have passed draws the meter's frame (the meter's own timer only when levels stop), in
# place of a timer of one frame and an animation frame: Alt+X 1.90 / 2.33 / 2.68, F6 held 1.48 /
# 2.05 / 2.47, the same as main within the spread between runs.
#
# Run inside the test environment, in a private /tmp and network namespace (the display and the
# sound server's socket are then the run's own):
#   unshare -m -n --propagation private bash -c 'ip link set lo up; mount -t tmpfs tmpfs /tmp &&
#     source scripts/test-env.sh && bench/overlay_recording_cpu.sh [seconds] [pairs]'
# Needs `cmake --build build --target overlay_screen_watch` first.
source "$(dirname "$0")/../tests/e2e/lib.sh"
seconds=${1:-10}
pairs=${2:-7}
watch=$build/bench/overlay_screen_watch
input_shape=$build/tests/e2e/e2e_input_shape
[[ -x $watch ]] || { echo "build the watcher first: cmake --build build --target overlay_screen_watch"; exit 1; }
# The X server of this display: the one this script started (lib.sh's start_test_display).
for candidate in $(pgrep -x -P $$ Xvfb); do xvfb_pid=$candidate; done
[[ -n ${xvfb_pid:-} ]] || { echo "no X server of $DISPLAY found"; exit 1; }

sox -n -r 48000 -c 1 "$work/noise.wav" synth 3600 pinknoise tremolo 1.3 90 vol 0.4 2>/dev/null
paplay "$work/noise.wav" &
on_exit "kill $!"

# As users run it: without the test event log.
"$quillo" >>"$work/quillo.out" 2>>"$work/quillo.err" &
pid=$!
has_windows() { [[ -n $(window_id "Quillo Overlay") && -n $(window_id Quillo) ]]; }
check "the program's windows appear" wait_for 30 has_windows; ((failures)) && finish
overlay=$(window_id "Quillo Overlay")
check "the overlay is shown" wait_for 30 is_mapped "$overlay"; ((failures)) && finish

# The dock's region is 119 px wide, the recording pill's 112 (100 and 6 px around it). A press
# before the overlay page listens for the shortcut is lost: pressed again while the dock shows
# after a while (a loaded machine takes seconds to show the pill, and a second press too soon
# would stop the dictation).
shape_width() { "$input_shape" "$overlay" 2>/dev/null | awk '{ l = (NR == 1 || $1 < l) ? $1 : l; r = ($1 + $3 > r) ? $1 + $3 : r } END { print r - l }'; }
dock_left() { [[ $(shape_width) != 119 ]]; }
press_until_started() {
  xdotool key alt+x
  wait_for 10 dock_left
}
recording_shown() { [[ $(shape_width) == 112 ]]; }
dock_shown() { [[ $(shape_width) == 119 ]]; }
check "the dock is shown" wait_for 30 dock_shown
sleep 2
check "Alt+X starts a dictation" wait_for 60 press_until_started; ((failures)) && finish
check "the recording pill shows" wait_for 30 recording_shown; ((failures)) && finish
sleep 2

descendants() { # the process and every process below it
  local all=$1 frontier=$1 next
  while [[ -n $frontier ]]; do
    next=$(for p in $frontier; do pgrep -P "$p"; done | tr '\n' ' ')
    all="$all $next"
    frontier=$next
  done
  echo "$all"
}
web_processes() { for p in $(descendants "$pid"); do [[ $(cat "/proc/$p/comm" 2>/dev/null) == WebKitWebProces* ]] && echo "$p"; done; }
overlay_changes() { "$watch" changes "$overlay" "$1"; }

check "the overlay's picture moves while recording" test "$(overlay_changes 700)" -gt 0; ((failures)) && finish
overlay_web=
for candidate in $(web_processes); do
  kill -STOP "$candidate"
  sleep 0.3
  frozen_changes=$(overlay_changes 700)
  kill -CONT "$candidate"
  if [[ $frozen_changes == 0 ]]; then overlay_web=$candidate; break; fi
done
[[ -n $overlay_web ]] || { fail "the overlay's web process is found"; finish; }

# "<name>[<pid>] <CPU ticks>" for the program's processes and the X server.
process_ticks() {
  local p
  for p in $(descendants "$pid") "$xvfb_pid"; do
    read -r -a stat < <(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null) || continue
    local name
    name=$(tr ' ' _ <"/proc/$p/comm" 2>/dev/null)
    [[ $p == "${overlay_web:-}" ]] && name="$name(overlay)"
    echo "$name[$p] $((stat[11] + stat[12]))"
  done
}
ticks=$(getconf CLK_TCK)
# share_over <seconds> <label>: the share of one core used over the next seconds, in %, and each
# process's share appended to $work/processes under the label.
share_over() {
  local before after start end
  before=$(process_ticks)
  start=$EPOCHREALTIME
  sleep "$1"
  after=$(process_ticks)
  end=$EPOCHREALTIME
  python3 - "$before" "$after" "$(python3 -c "print($end - $start)")" "$ticks" "$2" "$work/processes" <<'PY'
import sys
before, after = (dict(line.split() for line in text.splitlines() if line.strip()) for text in sys.argv[1:3])
elapsed, ticks, label = float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
shares = {name: 100 * (int(after[name]) - int(before.get(name, after[name]))) / ticks / elapsed for name in after}
with open(sys.argv[6], "a") as out:
    for name, share in shares.items(): out.write(f"{label} {name} {share:.2f}\n")
print(f"{sum(shares.values()):.1f}")
PY
}
recording_share() { share_over "$seconds" recording; }
frozen_share() {
  kill -STOP "$overlay_web"
  sleep 1
  local share
  share=$(share_over "$seconds" frozen)
  kill -CONT "$overlay_web"
  sleep 1
  echo "$share"
}

echo "pair  recording %  frozen %  ratio"
results=()
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then
    r=$(recording_share)
    f=$(frozen_share)
  else
    f=$(frozen_share)
    r=$(recording_share)
  fi
  recording_shown || { fail "the recording pill still shows after pair $i"; finish; }
  results+=("$r $f")
  printf '%4d  %11s  %8s  %5s\n' "$i" "$r" "$f" "$(python3 -c "print(f'{$r / $f:.2f}')")"
done
printf '%s\n' "${results[@]}" | python3 -c '
import statistics, sys
rows = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
def summary(values, digits=1):
    return ", ".join(f"{name} {value:.{digits}f}" for name, value in (("median", statistics.median(values)), ("min", min(values)), ("max", max(values))))
print("recording %:", summary([r for r, _ in rows]))
print("frozen %:   ", summary([f for _, f in rows]))
print("ratio:      ", summary([r / f for r, f in rows], 2))
'
echo "median share of each process (%), recording / frozen:"
python3 - "$work/processes" <<'PY'
import collections, statistics, sys
shares = collections.defaultdict(list)
for line in open(sys.argv[1]):
    label, name, share = line.split()
    shares[(name, label)].append(float(share))
for name in sorted({name for name, _ in shares}):
    print(f"  {name:32s} {statistics.median(shares[(name, 'recording')]):5.1f} / {statistics.median(shares[(name, 'frozen')]):5.1f}")
PY
check "the program still runs" alive
finish
