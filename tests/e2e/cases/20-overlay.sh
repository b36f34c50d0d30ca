#!/usr/bin/env bash
# The overlay window as the user meets it: shown by Alt+X while another program keeps the focus,
# sized and placed for the layout its page asks for, and taking the mouse only on its controls
# (the X input shape is the page's regions); clicks elsewhere reach the window beneath. Once
# more at GDK_SCALE=2. No window manager runs here: the checks read what the program asked the
# X server for.
source "$(dirname "$0")/../lib.sh"
input_shape=$build/tests/e2e/e2e_input_shape
click_target=$build/tests/e2e/e2e_click_target
read -r screen_width screen_height < <(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')

# The arguments of the newest logged call of a command, as JSON.
last_args() { awk -v name="invoke $1 " 'index($0, name) == 1 { line = substr($0, length(name) + 1) } END { print line }' "$events_log"; }
# Quiet: the overlay's page asked for no layout or regions for a second, and its state stayed
# (while recording, the level events go on, and the notes window polls its store).
overlay_lines() { count_matches "$events_log" -E '^invoke set_overlay_|^\* overlay:(state|action|error)'; }
settled() {
  local before
  before=$(overlay_lines)
  sleep 1
  [[ $(overlay_lines) -eq $before ]]
}
settle() { wait_for 20 settled; }

# python3 <<EOF below: the window's place by the placement rules for the last layout, on a work
# area that is the whole screen (no panels without a window manager).
expected_geometry() { # expected_geometry <scale>
  python3 - "$1" "$(last_args set_overlay_layout)" "$screen_width" "$screen_height" <<'PY'
import json, math, sys
scale = float(sys.argv[1]); layout = json.loads(sys.argv[2]); sw, sh = int(sys.argv[3]), int(sys.argv[4])
away = lambda v: int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)
vertical = layout["placement"] in ("left-center", "right-center")
min_w, min_h = (96, 360) if vertical else (360, 96)
margin = away(-12 * scale)
w = min(max(away(max(layout["width"], min_w) * scale), 1), sw)
h = min(max(away(max(layout["height"], min_h) * scale), 1), sh)
x, y = int((sw - w) / 2), int((sh - h) / 2)
p = layout["placement"]
if p == "bottom-center": y = sh - h - margin
if p == "top-center": y = margin
if p == "left-center": x = margin
if p == "right-center": x = sw - w - margin
print(x, y, w, h)
PY
}

# The input shape against the last regions: each region's centre is inside, its corner pixel
# (cut by the rounding) outside, and the shape's extents are the regions' union.
shape_matches_regions() {
  "$input_shape" "$overlay" >"$work/shape.txt" || return 1
  python3 - "$(last_args set_overlay_hit_regions)" "$work/shape.txt" "$(overlay_geometry)" "${1:-1}" <<'PY'
import json, sys
regions = json.loads(sys.argv[1])["regions"]
# GDK keeps the shape in logical pixels: at scale s an edge may move by up to s − 1 pixels.
slack = int(float(sys.argv[4])) - 1
rects = [tuple(map(int, line.split())) for line in open(sys.argv[2]) if line.strip()]
_, _, ww, wh = map(int, sys.argv[3].split())
inside = lambda px, py: any(x <= px < x + w and y <= py < y + h for x, y, w, h in rects)
clip = lambda r: (max(r[0], 0), max(r[1], 0), min(r[0] + r[2], ww), min(r[1] + r[3], wh))
problems = []
for r in regions:
    cx, cy = r["x"] + r["width"] // 2, r["y"] + r["height"] // 2
    if 0 <= cx < ww and 0 <= cy < wh and not inside(cx, cy): problems.append(f"centre {cx},{cy} of {r} outside")
    covered = any(o is not r and o["x"] <= r["x"] < o["x"] + o["width"] and o["y"] <= r["y"] < o["y"] + o["height"] for o in regions)
    if r["radius"] > 1 and r["x"] >= 0 and r["y"] >= 0 and not covered and inside(r["x"], r["y"]): problems.append(f"corner of {r} inside")
boxes = [clip((r["x"], r["y"], r["width"], r["height"])) for r in regions if r["width"] > 0 and r["height"] > 0]
boxes = [b for b in boxes if b[2] > b[0] and b[3] > b[1]]
want = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes)) if boxes else None
got = (min(x for x, _, _, _ in rects), min(y for _, y, _, _ in rects), max(x + w for x, _, w, _ in rects), max(y + h for _, y, _, h in rects)) if rects else None
if (want is None) != (got is None) or (want and max(abs(a - b) for a, b in zip(want, got)) > slack): problems.append(f"extents {got}, regions' union {want}")
print("; ".join(problems) or "ok")
sys.exit(1 if problems else 0)
PY
}

# The dock's region: the last region in document order (a context menu comes before it).
dock_region() { python3 -c 'import json,sys; r=json.loads(sys.argv[1])["regions"][-1]; print(r["x"], r["y"], r["width"], r["height"])' "$(last_args set_overlay_hit_regions)"; }

overlay_checks() { # overlay_checks <scale> <label>
  local scale=$1 label=$2
  # The main page shows the overlay at start (its switch is on by default).
  check "$label: the main page's start-up shows the overlay" wait_for 30 is_mapped "${overlay:-none}"
  check "$label: another program's window appears" start_other_window
  focus_other
  # Nothing tells when the page's shortcut listener is attached: a press before that is lost,
  # and the next one is tried.
  press_until_started() {
    xdotool key alt+x
    wait_for 3 grep -qxF '* overlay:action {"action":"start"}' "$events_log"
  }
  check "$label: Alt+X sends start" wait_for 40 press_until_started
  settle
  check "$label: the other window keeps the focus" has_other_focus
  check "$label: geometry $(overlay_geometry) is the placement of the last layout ($(expected_geometry "$scale"))" \
    test "$(overlay_geometry)" = "$(expected_geometry "$scale")"
  check "$label: the input shape is the last regions ($(shape_matches_regions "$scale"))" shape_matches_regions "$scale"
}

# ---- scale 1
# A window beneath the overlay's place at the bottom centre, to receive what passes through.
"$click_target" $(((screen_width - 600) / 2)) $((screen_height - 200)) 600 200 >"$work/clicks.txt" 2>&1 &
on_exit "kill $!"
start_quillo
overlay_checks 1 "scale 1"

# The main window's dictation takes the start; Esc, registered while it records, cancels it.
recording() { grep -qxF '* overlay:state {"state":"recording"}' "$events_log"; }
check "the main window's dictation records" wait_for 15 recording
xdotool key Escape
check "Esc while recording sends cancel" wait_for 10 grep -qxF '* overlay:action {"action":"cancel"}' "$events_log"
# The pill shows for 3.6 s: its shape is checked while its regions are the newest.
cancelled_args='{"regions":[{"x":64,"y":32,"width":232,"height":52,"radius":18}]}'
if wait_for 10 grep -qxF "invoke set_overlay_hit_regions $cancelled_args" "$events_log"; then
  pass "the cancelled pill is sent as one region (64, 32, 232, 52, 18)"
else
  fail "the cancelled pill is sent as one region (64, 32, 232, 52, 18)"
  grep -E '^invoke set_overlay_(hit_regions|layout) |overlay:state' "$events_log" | tail -n 8 | sed 's/^/  log: /'
fi
cancelled_line=$(grep -nxF "invoke set_overlay_hit_regions $cancelled_args" "$events_log" | tail -n 1 | cut -d: -f1)
cancelled_shape() { [[ $(last_args set_overlay_hit_regions) == "$cancelled_args" ]] && shape_matches_regions >/dev/null; }
if wait_for 3 cancelled_shape; then
  pass "the cancelled pill's shape is its region"
elif [[ $(last_args set_overlay_hit_regions) == "$cancelled_args" ]]; then
  fail "the cancelled pill's shape is its region ($(shape_matches_regions))"
else
  echo "note: the cancelled pill was gone before its shape could be read (a loaded machine)"
fi
# The dock's regions, sent after the cancelled pill's.
dock_back() {
  local newest
  newest=$(grep -n '^invoke set_overlay_hit_regions ' "$events_log" | tail -n 1)
  ((${newest%%:*} > ${cancelled_line:-0})) && grep -q '"height":38' <<<"$newest"
}
check "after 3.6 s the dock is back" wait_for 20 dock_back
dock_back || { echo "  last regions: $(last_args set_overlay_hit_regions)"; grep -E "overlay:state|overlay:action" "$events_log" | tail -n 6 | sed "s/^/  log: /"; }
settle
check "the dock's shape: $(shape_matches_regions)" shape_matches_regions

# Right-click on the dock, the pointer resting there: the page asks for a window that holds the
# menu, the window grows beneath the pointer, and the menu stays open (the pointer never leaves
# the window's shape on the way, which would collapse the dock 100 ms later). Several times, as
# a race lost now and then would pass once.
region_count() { python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])["regions"]))' "$(last_args set_overlay_hit_regions)"; }
last_layout_height() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])["height"])' "$(last_args set_overlay_layout)"; }
# The menu is over 100 px tall: a layout more than 196 px high holds it.
menu_layout() {
  tail -n +"$((clicked_at + 1))" "$events_log" | grep '^invoke set_overlay_layout ' |
    awk -F'"height":' '{ split($2, h, ","); if (h[1] + 0 > 196) { found = 1; exit } } END { exit !found }'
}
menu_open() { (($(region_count) == 2 && $(last_layout_height) > 196)); }
collapsed() { grep -q '"width":119,"height":38' <<<"$(last_args set_overlay_hit_regions)"; }
right_click_dock() { # right_click_dock <label>
  read -r ox oy ow oh < <(overlay_geometry)
  read -r dx dy dw dh < <(dock_region)
  xdotool mousemove $((ox + dx + dw / 2)) $((oy + dy + dh / 2))
  settle
  # The hovered dock is wider and the window a pixel taller: the click goes to where it is now,
  # after a move that tells the page where the mouse is.
  read -r ox oy ow oh < <(overlay_geometry)
  read -r dx dy dw dh < <(dock_region)
  xdotool mousemove $((ox + dx + dw / 2 + 1)) $((oy + dy + dh / 2))
  clicked_at=$(wc -l <"$events_log")
  xdotool click 3
  check "$1: right-click on the dock asks for a window for its menu" wait_for 10 menu_layout
  settle
  check "$1: the menu stays open under the resting pointer ($(region_count) regions, layout height $(last_layout_height))" menu_open
  read -r ox oy ow oh < <(overlay_geometry)
  read -r dx dy dw dh < <(dock_region)
  check "$1: the window grew to $ow × $oh; the dock region's bottom $((dy + dh)) is within 6 px of H − 12" \
    test $((oh > 196)) = 1 -a $((dy + dh - (oh - 12))) -le 6 -a $((oh - 12 - dy - dh)) -le 6
}
for round in 1 2 3; do
  right_click_dock "menu $round"
  [[ $round == 3 ]] && break
  xdotool mousemove 0 $((screen_height / 2))
  check "menu $round: moving the mouse away closes it" wait_for 10 collapsed
  settle
done

# The menu's microphone row takes a click: it lists the microphones and the menu, taller for the
# list, stays open. Rows are 28 px inside the panel's 1 px border and 4 px padding; the menu's
# region reaches 6 px beyond it; the microphone row is the fourth.
menu_region() { python3 -c 'import json,sys; r=json.loads(sys.argv[1])["regions"][0]; print(r["x"], r["y"], r["width"], r["height"])' "$(last_args set_overlay_hit_regions)"; }
read -r ox oy ow oh < <(overlay_geometry)
read -r mx my mw mh < <(menu_region)
menu_height=$(last_layout_height)
clicked_at=$(wc -l <"$events_log")
xdotool mousemove $((ox + mx + mw / 2)) $((oy + my + 6 + 5 + 3 * 28 + 14)) click 1
listed() { tail -n +"$((clicked_at + 1))" "$events_log" | grep -q '^invoke list_input_devices'; }
check "a click on the menu's microphone row asks for the microphones" wait_for 10 listed
settle
check "the menu is still open and taller for the list (layout height $(last_layout_height), was $menu_height)" \
  test "$(menu_open && echo open)" = open -a "$(last_layout_height)" -gt "$menu_height"
# Moving the mouse away closes the menu; the page asks for 360 × 96 again and the window follows.
xdotool mousemove 0 $((screen_height / 2))
check "moving the mouse away collapses the dock and closes the menu" wait_for 10 collapsed
settle
check "the window is back to 360 × 96: geometry $(overlay_geometry), placement of the last layout $(expected_geometry 1)" \
  test "$(overlay_geometry)" = "$(expected_geometry 1)" -a "$(overlay_geometry | cut -d' ' -f3,4)" = "360 96"
check "the collapsed window's shape: $(shape_matches_regions)" shape_matches_regions

# Without a compositing manager the window's clear pixels would show black: the screen shows only
# its input shape. Once a compositing manager owns the screen's selection the whole window shows
# (its shadows blend in), and the shape comes back when it goes.
bounding_is_input() { [[ $("$input_shape" "$overlay" bounding) == $("$input_shape" "$overlay") ]]; }
bounding_is_window() { [[ $("$input_shape" "$overlay" bounding) == "0 0 $(overlay_geometry | cut -d' ' -f3) $(overlay_geometry | cut -d' ' -f4)" ]]; }
check "without a compositing manager the screen shows only the input shape" bounding_is_input
"$build/tests/e2e/e2e_compositor_stand_in" >"$work/compositor.txt" &
compositor=$!
check "a compositing manager takes the screen" wait_for 5 grep -q owner "$work/compositor.txt"
check "with a compositing manager the whole window shows" wait_for 5 bounding_is_window
kill "$compositor"
wait "$compositor" 2>/dev/null
check "once it has gone, the screen shows only the input shape again" wait_for 5 bounding_is_input

# A click inside the window but outside its shape reaches the window beneath.
read -r ox oy ow oh < <(overlay_geometry)
check "the click target is ready" grep -q ready "$work/clicks.txt"
xdotool mousemove $((ox + 4)) $((oy + 4)) click 1
check "a click on the overlay's empty corner reaches the window beneath" wait_for 5 grep -q "press 1 $((ox + 4)) $((oy + 4))" "$work/clicks.txt"

# A click on the dock starts a dictation and leaves the focus where it was.
focus_other
starts() { count_matches "$events_log" -xF '* overlay:action {"action":"start"}'; }
starts_before=$(starts)
read -r dx dy dw dh < <(dock_region)
xdotool mousemove $((ox + dx + dw / 2)) $((oy + dy + dh / 2))
# The dock widens under the mouse; the click goes to its middle once it has.
settle
read -r ox oy ow oh < <(overlay_geometry)
read -r dx dy dw dh < <(dock_region)
# The polish button's tooltip: near the screen's bottom edge it opens over the dock, where it
# would swallow the next click meant for the dock.
tooltip_window() {
  local window
  for window in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
    xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP && is_mapped "$window" && echo "$window" && return 0
  done
  return 1
}
# Walked onto it in steps, as a hand moves: GTK opens a tooltip for the view's motion once the
# page has named the text (a jump straight onto the button may show none).
for step in 30 20 10 0; do xdotool mousemove $((ox + dx + dw - 44 - step)) $((oy + dy + dh / 2)); sleep 0.3; done
if check "resting on the polish button shows its tooltip" wait_for 5 tooltip_window >/dev/null; then
  check "the tooltip takes no clicks (its input shape is empty)" test -z "$("$input_shape" "$(tooltip_window)")"
fi
xdotool mousemove $((ox + dx + dw / 2)) $((oy + dy + dh / 2)) click 1
more_starts() { (($(starts) > starts_before)); }
if wait_for 10 more_starts; then
  pass "a click on the dock sends start"
else
  fail "a click on the dock sends start"
  echo "  clicked at $((ox + dx + dw / 2)) $((oy + dy + dh / 2)); geometry $(overlay_geometry); dock region $(dock_region)"
fi
check "the other window still has the focus" has_other_focus
check "settings events stay name-only in the log" bash -c "! grep -q '^\\* enhancement:sync .' '$events_log'"
stop_quillo

# ---- scale 2
start_quillo GDK_SCALE=2
overlay_checks 2 "GDK_SCALE=2"
finish
