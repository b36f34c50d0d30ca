#!/usr/bin/env bash
# The shell of the program: its three windows, the rendered main page, the start-up line,
# close-to-hide, the second start, and global shortcuts while another program has the focus.
# No window manager runs here, so the checks look at what the program asked the X server for.
source "$(dirname "$0")/../lib.sh"

start_quillo

# main: mapped, 920 x 620, centred on the screen; the other two exist unmapped.
read -r screen_width screen_height < <(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')
read -r x y width height < <(xwininfo -id "$main" | awk -F': *' '
  /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } /^  Width/ { w = $2 } /^  Height/ { h = $2 }
  END { print x, y, w, h }')
check "main is mapped" is_mapped "$main"
check "main is 920x620 (is ${width}x${height})" test "$width" -eq 920 -a "$height" -eq 620
check "main is centred (at $x,$y on ${screen_width}x${screen_height})" \
  test "$x" -eq $(((screen_width - 920) / 2)) -a "$y" -eq $(((screen_height - 620) / 2))
check "the overlay window exists unmapped" is_unmapped "${overlay:-none}"
check "the notes window exists unmapped" is_unmapped "${notes:-none}"
hints=$(xprop -id "$main" WM_NORMAL_HINTS _MOTIF_WM_HINTS)
check "main asks for its size limits 560x360 to 1440x900" \
  bash -c "grep -q 'minimum size: 560 by 360' <<<'$hints' && grep -q 'maximum size: 1440 by 900' <<<'$hints'"
check "main asks for no decorations" bash -c "grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0' <<<'$hints'"

# The main page rendered: its part of the screen is not one flat colour.
rendered() {
  import -window root -crop "920x620+$x+$y" +repage "$work/main.png" 2>/dev/null || return 1
  colours=$(convert "$work/main.png" -format %k info: 2>/dev/null)
  ((${colours:-0} > 8))
}
colours=0
wait_for 30 rendered
check "the main page is rendered (the screenshot of main has $colours colours)" test "$colours" -gt 8

check "the debug log got the start-up line" wait_for 10 debug_logged -xF "$startup_line"

# A close request on main hides it; the program keeps running.
"$close_request" "$main"
check "a close request hides main" wait_for 10 is_unmapped "$main"
sleep 0.5
check "the program still runs after the close request" alive
check "main still exists after the close request" test "$(window_id Quillo)" = "$main"

# A second start hands over, exits 0 and brings main back; it makes no window of its own.
timeout 30 "$quillo" >"$work/second.out" 2>"$work/second.err"
second_status=$?
check "a second start exits 0 (status $second_status)" test "$second_status" -eq 0
check "the second start shows main again" wait_for 10 is_mapped "$main"
check "the second start made no window of its own" test "$(window_count Quillo)" -eq 1
check "the first instance still runs" alive

# Global shortcuts answer while another program's window has the focus.
check "every default shortcut registered (standard error names no failure)" \
  bash -c "! grep -q 'Failed to register\|No overlay toggle' '$work/quillo.err'"
check "another program's window appears" start_other_window
focus_other
check "the other window has the focus" has_other_focus
xdotool key alt+n
check "Alt+N shows the notes window" wait_for 10 is_mapped "${notes:-none}"
focus_other
check "the other window has the focus again" has_other_focus
xdotool key alt+n
check "Alt+N again hides the notes window" wait_for 10 is_unmapped "${notes:-none}"

focus_other
: >"$events_log"
xdotool keydown F6
sleep 1.5  # past the display's auto-repeat delay
xdotool keyup F6
check "holding F6 sends one overlay:record-start" wait_for 5 has_events overlay:record-start 1
check "letting F6 go sends one overlay:record-stop" wait_for 5 has_events overlay:record-stop 1
sleep 0.5
check "and nothing more (starts: $(count_events overlay:record-start), stops: $(count_events overlay:record-stop))" \
  test "$(count_events overlay:record-start)" -eq 1 -a "$(count_events overlay:record-stop)" -eq 1

finish
