#!/usr/bin/env bash
# Pictures of the overlay as the screen shows it, over a checkered window so that what the
# overlay leaves clear can be told from what it paints black: the dock, the dock under the
# pointer, the recording pill (pink noise moves its meter), the processing pill (the speech
# stand-in holds the transcription) and the error pill with the longest error text there is
# (the stand-in answers 404: the model is unavailable). Each twice: with no compositing manager
# (no owner of _NET_WM_CM_S0: the program cuts the window's visible shape to what its page
# paints) and under xcompmgr (a real compositing manager: the window's alpha blends). For each
# picture it prints the colour at the overlay window's top-left corner, outside every pill: the
# checker where the overlay is clear, black where it is not.
#
# Run inside the test environment (display, sound server, private /tmp), after `make build`:
#   bash scripts/overlay-shots.sh [folder]     (default: ./shots/overlay)
# Needs xcompmgr for the composited half (skipped, and said so, without it).
shots=$(realpath -m "${1:-shots/overlay}")
source "$(dirname "$0")/../tests/e2e/lib.sh"
mkdir -p "$shots"
read -r screen_width screen_height < <(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')
key=gsk_overlayShotsKey0123456789

start_dictating_over_checker "$key"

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
