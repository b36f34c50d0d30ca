#!/usr/bin/env bash
# Pictures of the overlay as the screen shows it, over a checkered window so that what the
# overlay leaves clear can be told from what it paints black: the dock, the dock under the
# pointer, the recording pill (pink noise moves its meter), the processing pill (the speech
# stand-in holds the transcription) and the error pill with the longest error text there is
# (the stand-in answers 404: the model is unavailable). Each twice: with no compositing manager
# (no owner of _NET_WM_CM_S0: the program cuts the window's visible shape to its regions) and
# under xcompmgr (a real compositing manager: the window's alpha blends). For each picture it
# prints the colour at the overlay window's top-left corner, outside every pill: the checker
# where the overlay is clear, black where it is not.
#
# Run inside the test environment (display, sound server, private /tmp), after `make build`:
#   bash scripts/overlay-shots.sh [folder]     (default: ./shots/overlay)
# Needs xcompmgr for the composited half (skipped, and said so, without it).
shots=$(realpath -m "${1:-shots/overlay}")
source "$(dirname "$0")/../tests/e2e/lib.sh"
mkdir -p "$shots"
read -r screen_width screen_height < <(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')
key=gsk_overlayShotsKey0123456789

# The stand-in: each transcription answered as $work/mode says when it arrives.
: >"$work/mode"
MODE=$work/mode node --input-type=module -e "
  import { readFileSync } from 'node:fs';
  import { startGroqServer, TRANSCRIPTIONS_ROUTE } from '$e2e_root/web/test-servers/groq.mjs';
  const answer = () => readFileSync(process.env.MODE, 'utf8').trim() === 'error'
    ? { status: 404, json: { error: { message: 'The model does not exist', type: 'invalid_request_error', code: 'model_not_found' } } }
    : { json: { text: 'Overlay pictures.' }, delayMs: 8000 };
  const groq = await startGroqServer({ routes: { [TRANSCRIPTIONS_ROUTE]: answer } });
  console.log(groq.url);
" >"$work/stub.url" 2>"$work/stub.err" &
on_exit "kill $!"
wait_for_stand_in "$work/stub.url" "$work/stub.err"
store_speech_key "$key"

# The checkered window beneath the overlay's place at the bottom centre.
convert -size 640x240 pattern:checkerboard -fill '#3070d0' -opaque black "$work/checker.png"
display -geometry +$(((screen_width - 640) / 2))+$((screen_height - 240)) -title checker "$work/checker.png" &
on_exit "kill $!"
checker_shown() { [[ -n $(window_id checker) ]] && is_mapped "$(window_id checker)"; }
check "the checkered window shows" wait_for 10 checker_shown

sox -n -r 48000 -c 1 "$work/noise.wav" synth 600 pinknoise tremolo 1.3 90 vol 0.4 2>/dev/null

start_quillo QUILLO_GROQ_BASE_URL="$(head -n 1 "$work/stub.url")"
check "the overlay is shown" wait_for 30 is_mapped "${overlay:-none}"
start_other_window
focus_other

# shot <name>: the overlay's window and 16 px around it, and the colour at its top-left corner.
shot() {
  local x y w h file=$shots/$1.png
  read -r x y w h < <(overlay_geometry)
  local top=$((y - 16)) height=$((h + 32))
  ((top + height > screen_height)) && height=$((screen_height - top))
  import -window root -crop "$((w + 32))x$height+$((x - 16))+$top" +repage "$file" 2>/dev/null
  printf '%-28s %dx%d window, corner %s\n' "$1.png" "$w" "$h" \
    "$(convert "$file" -crop 1x1+20+20 +repage -depth 8 -format '#%[hex:p{0,0}]' info: 2>/dev/null | cut -c1-7)"
}
state_count() { count_matches "$events_log" -xF "* overlay:state {\"state\":\"$1\"}"; }
more_states() { (($(state_count "$1") > $2)); }
errors() { count_matches "$events_log" '^\* overlay:error '; }
more_errors() { (($(errors) > $1)); }
idle_now() { [[ $(grep '^\* overlay:state ' "$events_log" | tail -n 1) == '* overlay:state {"state":"idle"}' ]]; }
start_recording() {
  local before attempt
  before=$(state_count recording)
  for attempt in 1 2 3 4 5 6 7 8; do # the first presses may come before the page listens
    xdotool key alt+x
    wait_for 8 more_states recording "$before" && return 0
  done
  return 1
}
dock_left_part() { # off the polish button, whose tooltip would cover the dock
  local x y w h
  read -r x y w h < <(overlay_geometry)
  echo $((x + w / 2 - 30)) $((y + h - 12 - 19))
}

pictures() { # pictures <suffix>
  local suffix=$1 before
  xdotool mousemove 0 0
  sleep 3
  shot "dock-$suffix"
  read -r cx cy < <(dock_left_part)
  xdotool mousemove "$cx" "$cy"
  sleep 2
  shot "dock-hover-$suffix"
  xdotool mousemove 0 0
  sleep 1

  echo slow >"$work/mode"
  paplay "$work/noise.wav" &
  local noise=$!
  check "$suffix: a dictation starts" start_recording || return 1
  sleep 2
  shot "recording-$suffix"
  before=$(state_count processing)
  xdotool key alt+x
  kill "$noise" 2>/dev/null
  wait_for 10 more_states processing "$before" && sleep 1.5
  shot "processing-$suffix"
  check "$suffix: the dictation is delivered" wait_for 20 idle_now

  echo error >"$work/mode"
  sleep 4
  paplay "$work/noise.wav" &
  noise=$!
  check "$suffix: a second dictation starts" start_recording || return 1
  sleep 1.5
  before=$(errors)
  xdotool key alt+x
  kill "$noise" 2>/dev/null
  check "$suffix: the error comes" wait_for 20 more_errors "$before" && sleep 1
  shot "error-$suffix"
  grep '^\* overlay:error ' "$events_log" | tail -n 1 | sed 's/^/  /'
  sleep 8
}

pictures no-compositor
if command -v xcompmgr >/dev/null; then
  xcompmgr -n &
  compositor=$!
  on_exit "kill $compositor"
  whole_window() { [[ $("$build/tests/e2e/e2e_input_shape" "$overlay" bounding) == "0 0 $(overlay_geometry | cut -d' ' -f3) $(overlay_geometry | cut -d' ' -f4)" ]]; }
  check "under xcompmgr the whole window shows" wait_for 10 whole_window
  pictures compositor
else
  echo "no xcompmgr: the composited pictures are skipped"
fi
check "the program still runs" alive
finish
