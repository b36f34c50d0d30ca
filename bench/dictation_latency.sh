#!/usr/bin/env bash
# How soon the whole program answers a dictation's start and stop: start key → the start cue
# heard, and stop key → the recording pill gone from the screen, over DICTATIONS dictations.
#
# Method: the built program (build/quillo) runs on a private Xvfb with the test environment's
# sound server (a null sink; its monitor is the microphone and the listening point), answered by
# the loopback speech-service stand-in, which holds each transcription DELAY ms. Each dictation:
# Alt+X, 1.5 s of recording, Alt+X, the wait for the delivered text, then PAUSE seconds before
# the next (over 4 s the page's audio context has gone to sleep, and the start cue wakes it).
# Measured from outside:
# - start → cue: the Unix time just before the key is sent, to the onset of the first sound at the
#   sink's monitor after it (parec at 48 kHz in 5 ms blocks, each block timed by its arrival less
#   its length; onset: the first block above -40 dBFS after 300 ms of silence, the program
#   started only once the monitor has delivered that much); also from the moment the program
#   sent the overlay "recording" (its test event log, each line timed as it is appended), which
#   is when the microphone runs;
# - stop → pill: the time before the second key, to the first screen picture without the
#   recording pill's white Finish button (bench/overlay_screen_watch, which reads the screen every
#   4 ms), and how long the processing pill then stays (its input shape, until the dock's);
#   the upload's arrival at the stand-in is timed too.
# Prints each dictation, then min / median / max of each figure.
#
# Figures (2026-12-17, `taskset -c 4,5` on a shared 8-core machine; 12 dictations each, DELAY
# 1500 ms; min / median / max in ms; the machine's 1-minute load average over the run):
#   PAUSE 1.5 s (load 1.9 to 2.7):  stop → pill gone 33 / 47.5 / 56, key → cue 34 / 39 / 43,
#     recording → cue 1 / 9 / 11, stop → upload 28 / 36 / 68, processing shown 1388 / 1406 / 1442
#   PAUSE 6 s (load 1.3 to 4.3):    stop → pill gone 25 / 44.5 / 54, key → cue 93 / 101 / 110,
#     recording → cue 64 / 67 / 69 (the start cue wakes the sleeping context: a new output stream)
#   with the context woken at the dictation's start, ahead of the microphone:
#   PAUSE 6 s (load 8.5 to 11.3):   stop → pill gone 31 / 45.5 / 62, key → cue 80 / 84 / 87,
#     recording → cue 40 / 49 / 53
#   PAUSE 1.5 s (load 11.5 to 15.0): stop → pill gone 37 / 46.5 / 59, key → cue 28 / 40 / 47,
#     recording → cue 3 / 8 / 11
# Those series count 11 of 12 start cues: the first dictation's cue was played (and recorded
# at the monitor) but the idle null sink had delivered no samples before it, so it followed no
# silence and was no onset. With the program started once the monitor delivers silence, all 12:
#   PAUSE 1.5 s (load 8.7 to 12.7): stop → pill gone 31 / 41.5 / 52, key → cue 35 / 39.5 / 52,
#     recording → cue 2 / 8.5 / 12 (the first dictation: 52 and 12)
#   PAUSE 6 s (load 12.7 to 7.1):   stop → pill gone 29 / 42.5 / 56, key → cue 60 / 84 / 87,
#     recording → cue 12 / 49 / 55 (the first: 60 and 12, its context still running from the
#     page's start)
#
# Run inside the test environment, in a private /tmp and network namespace:
#   unshare -m -n --propagation private bash -c 'ip link set lo up; mount -t tmpfs tmpfs /tmp &&
#     source scripts/test-env.sh && bench/dictation_latency.sh [dictations] [delay ms] [pause s]'
# Needs `cmake --build build --target overlay_screen_watch` first.
source "$(dirname "$0")/../tests/e2e/lib.sh"
dictations=${1:-12}
delay=${2:-1500}
pause=${3:-1.5}
watch=$build/bench/overlay_screen_watch
[[ -x $watch ]] || { echo "build the watcher first: cmake --build build --target overlay_screen_watch"; exit 1; }
key=gsk_benchDictationKey0123456789
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# The stand-in: every transcription answered after the delay; each arrival's time in a file.
DELAY=$delay ARRIVALS=$work/arrivals node --input-type=module -e "
  import { appendFileSync } from 'node:fs';
  import { startGroqServer, TRANSCRIPTIONS_ROUTE } from '$e2e_root/web/test-servers/groq.mjs';
  const groq = await startGroqServer({ routes: { [TRANSCRIPTIONS_ROUTE]: { json: { text: 'Bench dictation.' }, delayMs: Number(process.env.DELAY) } } });
  console.log(groq.url);
  for (let seen = 0; ; seen += 1) {
    await groq.waitForRequests(seen + 1);
    if (groq.requests[seen].route === TRANSCRIPTIONS_ROUTE) appendFileSync(process.env.ARRIVALS, Date.now() + '\n');
  }
" >"$work/stub.url" 2>"$work/stub.err" &
on_exit "kill $!"
wait_for_stand_in "$work/stub.url" "$work/stub.err"
store_speech_key "$key"

# Sound onsets at the sink's monitor, as Unix times in ms. The idle null sink delivers its
# monitor's first samples up to 2 s after the recorder connects (or only with the first sound
# played into it): the program starts once 300 ms of silence came, or its first cue would
# follow no silence and count as no onset.
parec --raw --format=s16le --rate=48000 --channels=1 --latency-msec=5 -d vsink.monitor 2>/dev/null | python3 -u -c '
import sys, time, array, math
rate, block = 48000, 240  # 5 ms
quiet, silent_for, listening = True, 0.0, False
while True:
    data = sys.stdin.buffer.read(block * 2)
    if len(data) < block * 2: break
    arrived = time.time()
    samples = array.array("h", data)
    level = math.sqrt(sum(s * s for s in samples) / block) / 32768
    if level > 0.01:
        if quiet and silent_for >= 0.3: print(int((arrived - block / rate) * 1000), flush=True)
        quiet, silent_for = False, 0.0
    else:
        silent_for += block / rate
        quiet = True
        if not listening and silent_for >= 0.3:
            listening = True
            open(sys.argv[1], "w").write("listening\n")
' "$work/listening" >"$work/onsets" &
on_exit "kill $!"
listening() { [[ -s $work/listening ]]; }
wait_for 10 listening || { fail "the sink's monitor delivers silence"; finish; }

start_quillo QUILLO_GROQ_BASE_URL="$(head -n 1 "$work/stub.url")"
check "the overlay is shown" wait_for 30 is_mapped "${overlay:-none}"
# Each line of the program's event log with the time it was appended.
tail -n 0 -F "$events_log" 2>/dev/null | while IFS= read -r line; do echo "$(now_ms) $line"; done >"$work/stamped" &
on_exit "kill $!"
"$watch" buttons "$overlay" 3600 >"$work/screen" &
on_exit "kill $!"
start_other_window
focus_other

count_lines() { grep -c "$1" "$work/stamped"; }
more_than() { (($(count_lines "$1") > $2)); }
: >"$work/keys"
for ((i = 1; i <= dictations; i++)); do
  recordings=$(count_lines '\* overlay:state {"state":"recording"}')
  idles=$(count_lines '\* overlay:state {"state":"idle"}')
  started=
  for _ in 1 2 3 4 5 6 7 8; do # the first presses may come before the page listens
    pressed=$(now_ms)
    xdotool key alt+x
    if wait_for 8 more_than '\* overlay:state {"state":"recording"}' "$recordings"; then started=1; break; fi
  done
  [[ -n $started ]] || { fail "dictation $i starts"; break; }
  sleep 1.5
  stopped=$(now_ms)
  xdotool key alt+x
  wait_for 20 more_than '\* overlay:state {"state":"idle"}' "$idles" || { fail "dictation $i is delivered"; break; }
  echo "$pressed $stopped" >>"$work/keys"
  sleep "$pause"
done

python3 - "$work/keys" "$work/onsets" "$work/stamped" "$work/screen" "$work/arrivals" <<'PY'
import statistics, sys
keys = [tuple(map(int, line.split())) for line in open(sys.argv[1]) if line.strip()]
onsets = [int(line) for line in open(sys.argv[2]) if line.strip()]
stamped = [line.split(' ', 1) for line in open(sys.argv[3])]
recording_at = [int(t) for t, rest in stamped if rest.strip() == '* overlay:state {"state":"recording"}']
screen = [tuple(map(int, line.split())) for line in open(sys.argv[4]) if line.strip()]
arrivals = [int(line) for line in open(sys.argv[5]) if line.strip()]
rows = []
for n, (pressed, stopped) in enumerate(keys, 1):
    cue = next((t for t in onsets if pressed <= t < stopped), None)
    recording = next((t for t in recording_at if t >= pressed), None)
    gone = next((t for t, button, _ in screen if t >= stopped and button == 0), None)
    arrival = next((t for t in arrivals if t >= stopped), None)
    # The processing pill: its region (104 px wide) from after the stop until the next change.
    processing = [(t, w) for t, _, w in screen if t >= stopped]
    shown = next((t for t, w in processing if w == 104), None)
    ended = next((t for t, w in processing if shown is not None and t > shown and w != 104), None)
    rows.append({
        'key → cue': cue - pressed if cue else None,
        'recording → cue': cue - recording if cue and recording else None,
        'stop → pill gone': gone - stopped if gone else None,
        'stop → upload': arrival - stopped if arrival else None,
        'processing shown': ended - shown if shown and ended else None,
    })
names = list(rows[0]) if rows else []
print('dictation  ' + '  '.join(f'{name:>16}' for name in names))
for n, row in enumerate(rows, 1):
    print(f'{n:9d}  ' + '  '.join(f'{"-" if row[name] is None else row[name]:>16}' for name in names))
for name in names:
    values = [row[name] for row in rows if row[name] is not None]
    if values:
        print(f'{name:>18} (ms, {len(values)} dictations): min {min(values)}, median {statistics.median(values):g}, max {max(values)}')
PY
check "the program still runs" alive
finish
