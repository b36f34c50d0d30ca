#!/usr/bin/env bash
# The notes window on a notes.json that two other writers change: the sidecar (its own process)
# and the program's own MCP host over HTTP. Typing while they write keeps all of it, a note the
# host made shows in the window and takes edits there, and text typed just before a close request
# still reaches notes.json.
source "$(dirname "$0")/../lib.sh"

notes_dir=$work/notes
mkdir -p "$notes_dir"
echo '{"readWriteEnabled": true}' >"$notes_dir/notes-mcp-settings.json"
echo '[{"id": "seeded", "markdown": "seeded body", "title": "Seeded", "createdAt": 1000, "updatedAt": 1000}]' >"$notes_dir/notes.json"

mcp_call() { # mcp_call <tool> <arguments as JSON>: one tools/call, its answer appended to mcp.out
  printf '{"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"%s","arguments":%s}}' "$1" "$2"
}
sidecar_tool() {
  mcp_call "$@" | QUILLO_NOTES_DATA_DIR=$notes_dir "$build/quillo-notes-mcp-server" serve --stdio >>"$work/mcp.out"
}
host_tool() {
  mcp_call "$@" | curl -sS --max-time 10 -H 'Content-Type: application/json' --data-binary @- \
    "http://127.0.0.1:$QUILLO_NOTES_MCP_PORT/mcp" >>"$work/mcp.out"
  echo >>"$work/mcp.out"
}
store_has() { grep -qF "$1" "$notes_dir/notes.json"; }
store_has_all() { local text; for text in "$@"; do store_has "$text" || return 1; done; }
saves() { count_matches "$events_log" -x 'invoke quillo_notes_save_all'; }
saved_since() { (($(saves) > $1)); }
is_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
notes_size() { xwininfo -id "$notes" | awk -F': *' '/Width/ { w = $2 } /Height/ { h = $2 } END { print w "x" h }'; }
notes_rendered() { window_rendered "$notes" "$(notes_size)" "$work/notes.png"; }
# notes_changed_from <png>: the notes window shows more than a caret's worth of other pixels.
notes_changed_from() {
  window_png "$notes" "$(notes_size)" "$work/notes-now.png" && (($(pixels_differing "$1" "$work/notes-now.png") > 100))
}
# rows_shown <n>: the sidebar draws exactly n rows (a row's second line, the time of its change,
# has ink; "No results" has none there). Rows are 44 px apart.
row_drawn() {
  local x y
  read -r x y < <(xwininfo -id "$notes" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } END { print x, y }')
  import -window root -crop "170x12+$((x + 28))+$((y + 161 + 44 * $1))" +repage "$work/row.png" 2>/dev/null &&
    (($(convert "$work/row.png" -format %k info: 2>/dev/null || echo 0) > 8))
}
rows_shown() {
  local row
  for ((row = 0; row < $1; row++)); do row_drawn "$row" || return 1; done
  ! row_drawn "$1"
}
# typed_and_marked <key>: presses a key that makes the page send a "notes:action" and returns as
# soon as the page has sent it, which is after every key typed before it.
typed_and_marked() {
  local marks deadline=$((SECONDS + 15 * e2e_wait_factor))
  marks=$(count_events notes:action)
  xdotool key "$1"
  until (($(count_events notes:action) > marks)); do ((SECONDS < deadline)) || return 1; done
}
host_listens() { curl -s --max-time 2 -o /dev/null "http://127.0.0.1:$QUILLO_NOTES_MCP_PORT/health"; }

start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
# A closed notes window is made anew, under a new id (show_notes finds it again).
check "Alt+N shows the notes window" show_notes
# Keys and clicks sent before the page has painted are lost: wait for it, then click into the
# page, so the view holds the keyboard (there is no window manager to give it).
check "the notes page shows" wait_for 30 notes_rendered
xdotool mousemove --window "$notes" 500 300 click 1
before=$(saves)
xdotool key ctrl+n
# The new note is saved 350 ms after it is made; the editor has taken the focus 50 ms after.
check "Ctrl+N makes a note and saves it" wait_for 15 saved_since "$before"

# Typing, the two other writers while the edit waits for its save, more typing.
xdotool type --delay 20 "typed in"
sidecar_tool create_note '{"title":"Sidecar one","content":"first from the sidecar"}'
sidecar_tool update_note '{"id":"seeded","content":"updated by the sidecar"}'
check "the program's MCP host answers on this run's port" wait_for 10 host_listens
host_tool create_note '{"title":"Host note","content":"made over http"}'
xdotool type --delay 20 " the window"
sidecar_tool create_note '{"title":"Sidecar two","content":"second from the sidecar"}'
xdotool mousemove --window "$notes" 140 103
check "notes.json holds the typed text, the sidecar's two notes and its update, and the host's note" \
  wait_for 15 store_has_all "typed in the window" "first from the sidecar" "second from the sidecar" \
  "updated by the sidecar" "made over http"

# The host's note shows in the sidebar, found by its title (the list takes the store's changes
# once the editor has lost the focus, at the next poll). WebKit queues keys and mouse events
# apart, so a click that still waits behind its pointer motion can come after keys typed later:
# the pointer goes to its place before the wait.
xdotool click 1
xdotool type --delay 20 "Host note"
check "the search finds the host's note, and only it" wait_for 15 rows_shown 1

# Keys still on their way to the page when the window goes are never typed, so Ctrl+N after the
# text shows when the page has taken it ("notes:action"); the close request follows at once,
# well inside the save's 350 ms wait, so only the page's flush while it unloads can save it.
before=$(saves)
xdotool key ctrl+n
check "Ctrl+N makes a note and saves it" wait_for 15 saved_since "$before"
xdotool type --delay 20 "typed before closing"
check "the page has taken the text before the close request (the Ctrl+N after it is marked)" typed_and_marked ctrl+n
"$close_request" "$notes"
check "the notes window closes" wait_for 10 is_gone "$notes"
check "text typed just before a close request reaches notes.json" wait_for 10 store_has "typed before closing"
check "the other writers' notes are still there" \
  store_has_all "typed in the window" "first from the sidecar" "second from the sidecar" "updated by the sidecar" "made over http"
check "every tool call succeeded" bash -c "! grep -q '\"isError\":true\\|\"error\"' '$work/mcp.out'"
check "the program still runs" alive

# The program ends within the save's wait (SIGTERM, as when the session ends; the tray's Quit
# takes the same way): the pages unload before it ends, so the edit is in notes.json. The
# window opens on the empty note the last Ctrl+N made; a click on its first line gives the focus.
check "Alt+N opens the notes window again" show_notes
xdotool mousemove --window "$notes" 400 117
check "the notes page shows again" wait_for 30 notes_rendered
# The first word shows once the editor has the keys: a click that comes before the editor takes
# clicks gives it none, and the click and the word go again. The rest follows at once, so only
# the flush at the end can save the whole line.
window_png "$notes" "$(notes_size)" "$work/notes-before-typing.png"
took_keys() {
  local attempt
  for attempt in 1 2 3; do
    xdotool click 1
    xdotool type --delay 20 "typed"
    wait_for 5 notes_changed_from "$work/notes-before-typing.png" && return 0
  done
  return 1
}
check "the reopened note takes the keys" took_keys
xdotool type --delay 20 " before the end"
check "the page has taken the edit before the end (the Ctrl+N after it is marked)" typed_and_marked ctrl+n
kill "$pid"
wait "$pid"
ended=$?
pid=
check "the program ends on SIGTERM with status 0" test "$ended" -eq 0
check "an edit made just before the program ends is in notes.json" store_has "typed before the end"
check "and nothing else is lost" store_has_all "typed before closing" "typed in the window" \
  "first from the sidecar" "second from the sidecar" "updated by the sidecar" "made over http"

((failures)) && {
  echo "--- notes.json"; cat "$notes_dir/notes.json"; echo
  echo "--- tool answers"; cat "$work/mcp.out"
}
finish
