#!/usr/bin/env bash
# The notes window's MCP panel probes the MCP host from the real window: its preflight and
# request arrive with the program's own page origin and are answered for it. A logging relay holds
# the program's MCP port and forwards to a separate host, so the program's own host finds the port
# taken, as when another program holds it.
source "$(dirname "$0")/../lib.sh"

host_port=$(free_port)
relay_log=$work/relay.log
mkdir -p "$work/notes"
QUILLO_NOTES_DATA_DIR=$work/notes QUILLO_NOTES_MCP_PORT=$host_port "$build/tests/mcp_host/mcp_http_test_host" 2>>"$work/host.err" &
on_exit "kill $!"
node "$(dirname "$0")/../mcp_relay.mjs" "$QUILLO_NOTES_MCP_PORT" "$host_port" "$relay_log" >"$work/relay.out" 2>&1 &
on_exit "kill $!"
relay_ready() { grep -q ready "$work/relay.out" 2>/dev/null; }
check "the relay listens on the program's MCP port" wait_for 10 relay_ready

start_quillo
# The panel lives in the notes window's integrations view: show the window and press its header
# button, at the box the browser measured for it in a 780 x 580 notes page (428, 7.5, 93 x 28).
check "another program's window appears" start_other_window
focus_other
xdotool key alt+n
check "Alt+N shows the notes window" wait_for 10 is_mapped "${notes:-none}"
read -r notes_x notes_y < <(xwininfo -id "$notes" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } END { print x, y }')
check "the notes page shows" wait_for 30 window_rendered "$notes" 780x580 "$work/notes.png"
xdotool mousemove $((notes_x + 474)) $((notes_y + 21)) click 1
probed() { grep -q '^POST /mcp ' "$relay_log" 2>/dev/null; }
check "the notes page's probe reaches the MCP port" wait_for 30 probed
check "its preflight carries the page origin and is answered 204 for it" \
  grep -qx 'OPTIONS /mcp origin=quillo://localhost -> 204 allow-origin=quillo://localhost' "$relay_log"
check "its request carries the page origin and is answered 200 for it" \
  grep -qx 'POST /mcp origin=quillo://localhost -> 200 allow-origin=quillo://localhost' "$relay_log"
check "the preflight came before the request" \
  bash -c "grep -n . '$relay_log' | awk -F: '/OPTIONS/ && !o { o = \$1 } /POST/ && !p { p = \$1 } END { exit !(o && p && o < p) }'"
check "the program's own host reports the port taken" wait_for 10 grep -q "$QUILLO_NOTES_MCP_PORT" "$work/quillo.err"
[[ -f $relay_log ]] && sed 's/^/  relay: /' "$relay_log"
finish
