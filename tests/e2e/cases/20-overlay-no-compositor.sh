#!/usr/bin/env bash
# What the screen shows of the overlay and the notes window with no compositing manager, over a
# checkered window: nothing the page does not paint now stays on the screen. Each state of the
# overlay (the dock, the hovered dock, recording, processing, the error pill, the dock hidden for
# an hour, the cancelled pill) is pictured and compared pixel by pixel with the screen taken
# before the program started: outside what the state's view paints the two are the same, and the
# dock after each transition is the dock as the fresh page first drew it.
source "$(dirname "$0")/../lib.sh"
# Set by the pictures' helpers below.
ox=0 oy=0 ow=0 oh=0
key=gsk_noCompositorKey0123456789
start_dictating_over_checker "$key"

# picture <name>: the overlay's window as the screen shows it now, beside the same part of the
# screen before the program started ($work/<name>.png and $work/<name>-beneath.png); copied to
# QUILLO_E2E_SHOTS when that names a folder.
picture() {
  read -r ox oy ow oh < <(overlay_geometry)
  import -window root -crop "${ow}x${oh}+${ox}+${oy}" +repage "$work/$1.png" 2>/dev/null
  convert "$work/beneath.png" -crop "${ow}x${oh}+${ox}+${oy}" +repage "$work/$1-beneath.png"
  [[ -n ${QUILLO_E2E_SHOTS:-} ]] && mkdir -p "$QUILLO_E2E_SHOTS" && cp "$work/$1.png" "$QUILLO_E2E_SHOTS/"
  return 0
}
# The boxes of what the last regions mark (each region less its 6 px growth) as ImageMagick
# rectangles, in the window's pixels.
painted_boxes() {
  python3 -c '
import json, sys
for r in json.loads(sys.argv[1])["regions"]:
    if r["width"] > 12 and r["height"] > 12:
        x, y, w, h = r["x"], r["y"], r["width"], r["height"]
        print("rectangle %d,%d %d,%d" % (x + 6, y + 6, x + w - 7, y + h - 7))
' "$(last_args set_overlay_hit_regions)"
}
# leftover_pixels <name>: how many pixels outside the marked views differ from the screen beneath.
leftover_pixels() {
  local draw=() box
  while read -r box; do draw+=(-draw "$box"); done < <(painted_boxes)
  convert "$work/$1.png" -fill magenta "${draw[@]}" "$work/$1-outside.png"
  convert "$work/$1-beneath.png" -fill magenta "${draw[@]}" "$work/$1-beneath-outside.png"
  pixels_differing "$work/$1-outside.png" "$work/$1-beneath-outside.png"
}
no_leftovers() { # no_leftovers <name>
  local count
  count=$(leftover_pixels "$1")
  ((count == 0)) || echo "  $1: $count pixels outside the marked views differ from the screen beneath"
  ((count == 0))
}
same_as_fresh_dock() { # same_as_fresh_dock <name>: the dock as the fresh page drew it, and in the same place
  local count
  count=$(pixels_differing "$work/dock-fresh.png" "$work/$1.png")
  ((count == 0)) || echo "  $1: $count pixels differ from the fresh dock"
  ((count == 0))
}
dock_now() { picture "$1" && same_as_fresh_dock "$1"; }
noise=
play_noise() { paplay "$work/noise.wav" & noise=$!; }
stop_noise() { kill "$noise" 2>/dev/null; wait "$noise" 2>/dev/null; }

# The dock as the fresh page draws it: its pill and nothing around it (no dark slab where its
# hidden buttons keep their place, nothing in the window's clear parts).
xdotool mousemove 0 0
settle
sleep 2
picture dock-fresh
dock_pixels=$(pixels_differing "$work/dock-fresh.png" "$work/dock-fresh-beneath.png")
# The collapsed pill is 44 by 7 inside its 1 px border: fewer than 600 pixels with its edges.
check "the fresh dock paints only its pill ($dock_pixels pixels differ from the screen beneath)" \
  test "$dock_pixels" -gt 100 -a "$dock_pixels" -lt 600

# Hover: the dock widens; moving away brings back the fresh dock.
read -r ox oy ow oh < <(overlay_geometry)
# On the collapsed pill, left of its middle (the polish button's tooltip would cover the dock).
xdotool mousemove $((ox + ow / 2 - 30)) $((oy + oh - 12 - 19))
settle
sleep 1
picture dock-hover
check "the hovered dock leaves nothing outside its views" no_leftovers dock-hover
xdotool mousemove 0 0
settle
check "after the hover the dock is the fresh dock" wait_for 10 dock_now dock-after-hover

# A dictation: recording, processing, delivered.
echo slow >"$work/mode"
play_noise
check "a dictation starts" start_recording
settle
sleep 1
picture recording
check "the recording pill leaves nothing outside its views" no_leftovers recording
before=$(state_count processing)
xdotool key alt+x
stop_noise
check "the dictation stops" wait_for 10 more_states processing "$before"
settle
picture processing
check "the processing pill leaves nothing outside its views" no_leftovers processing
check "the dictation ends" wait_for 30 idle_now
settle
check "after the dictation the dock is the fresh dock" wait_for 10 dock_now dock-after-dictation

# A dictation that fails: the error pill, then the dock again.
echo error >"$work/mode"
play_noise
check "a second dictation starts" start_recording
sleep 1.5
before=$(errors)
xdotool key alt+x
stop_noise
check "the error comes" wait_for 20 more_errors "$before"
sleep 0.5
picture error
check "the error pill leaves nothing outside its views" no_leftovers error
check "after the error the dock is the fresh dock" wait_for 20 dock_now dock-after-error

# Hidden for an hour: the screen shows what was beneath, not a speck. A dictation brings the
# dock back (the page keeps drawing while its window shows nothing); cancelled, it ends on the dock.
xdotool key alt+shift+h
hidden() {
  picture hidden
  local count
  count=$(pixels_differing "$work/hidden.png" "$work/hidden-beneath.png")
  ((count == 0)) || echo "  hidden: $count pixels differ from the screen beneath"
  ((count == 0))
}
check "hidden for an hour the overlay shows nothing" wait_for 10 hidden
play_noise
check "a dictation starts while the dock is hidden" start_recording
settle
recording_shows() {
  picture recording-after-hidden
  (($(pixels_differing "$work/recording-after-hidden.png" "$work/recording-after-hidden-beneath.png") > 400))
}
check "its recording pill shows" wait_for 10 recording_shows
stop_noise
xdotool key Escape
check "Esc cancels it" wait_for 10 grep -qxF '* overlay:action {"action":"cancel"}' "$events_log"
sleep 0.5
picture cancelled
check "the cancelled pill leaves nothing outside its views" no_leftovers cancelled
check "after the cancelled pill the dock is the fresh dock" wait_for 20 dock_now dock-after-cancel

# The notes window's rounded corners show what lies beneath them.
import -window root "$work/before-notes.png"
check "Alt+N shows the notes window" show_notes
corners_clear() {
  local x y w h corner count
  read -r x y w h < <(xwininfo -id "$notes" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } /^  Width/ { w = $2 } /^  Height/ { h = $2 } END { print x, y, w, h }')
  import -window root "$work/with-notes.png"
  [[ -n ${QUILLO_E2E_SHOTS:-} ]] && convert "$work/with-notes.png" -crop "48x48+$x+$y" +repage "$QUILLO_E2E_SHOTS/notes-corner.png"
  for corner in "+$x+$y" "+$((x + w - 3))+$y" "+$x+$((y + h - 3))" "+$((x + w - 3))+$((y + h - 3))"; do
    convert "$work/before-notes.png" -crop "3x3$corner" +repage "$work/corner-before.png"
    convert "$work/with-notes.png" -crop "3x3$corner" +repage "$work/corner-now.png"
    count=$(pixels_differing "$work/corner-before.png" "$work/corner-now.png")
    ((count == 0)) || { echo "  corner $corner: $count of 9 pixels differ from the screen beneath"; return 1; }
  done
}
check "the notes window's corners show the screen beneath" wait_for 10 corners_clear
check "the program still runs" alive
finish
