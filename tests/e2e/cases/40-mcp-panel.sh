#!/usr/bin/env bash
# The notes window's MCP panel probes the MCP host from the real window: its preflight and
# request arrive with the program's own page origin and are answered for it, naming this run. The
# program's host listens on the port of its settings at start; the port saved afterwards (as the
# panel's "Save port" does) is where the panel looks, and there a logging relay forwards to the
# program's own host, so every exchange of the probe is seen.
source "$(dirname "$0")/../lib.sh"

host_port=$(free_port)
relay_port=$(free_port)
relay_log=$work/relay.log
mkdir -p "$work/notes"
settings_with_port() { printf '{"readWriteEnabled": false, "httpPort": %s}' "$1" >"$work/notes/notes-mcp-settings.json"; }
settings_with_port "$host_port"

# No port from the environment: the settings file's is the one.
start_quillo QUILLO_NOTES_DATA_DIR="$work/notes" QUILLO_NOTES_MCP_PORT=
host_listens() { curl -s --max-time 2 -o /dev/null "http://127.0.0.1:$host_port/health"; }
check "the program's MCP host listens on the port of its settings" wait_for 15 host_listens
settings_with_port "$relay_port"
node "$(dirname "$0")/../mcp_relay.mjs" "$relay_port" "$host_port" "$relay_log" >"$work/relay.out" 2>&1 &
on_exit "kill $!"
relay_ready() { grep -q ready "$work/relay.out" 2>/dev/null; }
check "the relay listens on the port the panel is told about" wait_for 10 relay_ready

# The panel lives in the notes window's integrations view: show the window and press its header
# button, at the box the browser measured for it in a 780 x 580 notes page.
check "another program's window appears" start_other_window
focus_other
xdotool key alt+n
check "Alt+N shows the notes window" wait_for 10 is_mapped "${notes:-none}"
read -r notes_x notes_y < <(xwininfo -id "$notes" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } END { print x, y }')
check "the notes page shows" wait_for 30 window_rendered "$notes" 780x580 "$work/notes.png"
xdotool mousemove $((notes_x + 474)) $((notes_y + 21)) click 1
probed() { grep -q '^POST /mcp ' "$relay_log" 2>/dev/null; }
check "the notes page's probe reaches the port it was told about" wait_for 30 probed
instance='[0-9a-f]{32}'
check "its preflight carries the page origin and is answered 204 for it, the run's name readable" \
  grep -qxE "OPTIONS /mcp origin=quillo://localhost -> 204 allow-origin=quillo://localhost exposes=X-Quillo-Instance instance=$instance" "$relay_log"
check "its request carries the page origin and is answered 200 for it, naming this run" \
  grep -qxE "POST /mcp origin=quillo://localhost -> 200 allow-origin=quillo://localhost exposes=X-Quillo-Instance instance=$instance" "$relay_log"
check "the preflight came before the request" \
  bash -c "grep -n . '$relay_log' | awk -F: '/OPTIONS/ && !o { o = \$1 } /POST/ && !p { p = \$1 } END { exit !(o && p && o < p) }'"
if [[ -n ${QUILLO_SHOTS_DIR:-} ]]; then
  sleep 3  # for the picture only: the page draws the status the probe found
  mkdir -p "$QUILLO_SHOTS_DIR" && window_png "$notes" 780x580 "$QUILLO_SHOTS_DIR/e2e-mcp-panel-780x580.png"
fi
check "the program's own host started" bash -c "! grep -q 'was not started' '$work/quillo.err'"
[[ -f $relay_log ]] && sed 's/^/  relay: /' "$relay_log"
finish
