#!/usr/bin/env bash
# The notes window while notes.json cannot be written: another program holds its lock (flock),
# then the disk is full (a small tmpfs filled up; where none can be mounted, a folder the
# program may not write). The window keeps painting and shows a notice naming the file and why,
# nothing typed is lost, the MCP tools answer which file and that nothing was changed, and once
# the store lets go the text is saved and the notice goes. With QUILLO_E2E_SHOTS naming a
# folder, the notices' pictures are left there.
source "$(dirname "$0")/../lib.sh"
notes_dir=$work/notes
mkdir -p "$notes_dir"
refusal=
if mount -t tmpfs -o size=1m,mode=0700 quillo-e2e-notes "$notes_dir" 2>/dev/null; then
  refusal="No space left on device"
  on_exit "umount -l '$notes_dir'"
elif ((EUID != 0)); then
  refusal="Permission denied"
fi
echo '{"readWriteEnabled": true}' >"$notes_dir/notes-mcp-settings.json"
echo '[{"id": "seeded", "markdown": "seeded body", "title": "Seeded", "createdAt": 1000, "updatedAt": 1000}]' >"$notes_dir/notes.json"
shots=${QUILLO_E2E_SHOTS:-$work}

store_has() { grep -qF "$1" "$notes_dir/notes.json"; }
notes_rendered() { window_rendered "$notes" 780x580 "$work/notes.png"; }
notes_changed_from() { window_png "$notes" 780x580 "$work/notes-now.png" && (($(pixels_differing "$1" "$work/notes-now.png") > 100)); }
# The notice's amber band (Tailwind's amber-50 behind its text): how many pixels show it.
notice_pixels() {
  window_png "$notes" 780x580 "$work/notice.png" || { echo 0; return; }
  convert "$work/notice.png" -alpha off -fuzz 1% -fill black +opaque '#fffbeb' -fill white -opaque '#fffbeb' \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}
notice_shown() { (($(notice_pixels) > 5000)); }
notice_gone() { (($(notice_pixels) < 500)); }
mcp_call() { printf '{"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"%s","arguments":%s}}' "$1" "$2"; }
host_tool() {
  mcp_call "$@" | curl -sS --max-time 10 -H 'Content-Type: application/json' --data-binary @- \
    "http://127.0.0.1:$QUILLO_NOTES_MCP_PORT/mcp"
}
sidecar_tool() { mcp_call "$@" | QUILLO_NOTES_DATA_DIR=$notes_dir "$build/quillo-notes-mcp-server" serve --stdio; }

start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
check "the notes window shows" show_notes
check "the notes page shows" wait_for 30 notes_rendered
check "the editor takes keys, and they are saved" notes_editor_takes_keys "$notes" "$notes_dir/notes.json" "typedfirst"
check "no notice while saves write" notice_gone

# Another program holds the lock.
# The holder leads a group of its own, its sleep without the lock's descriptor (-o): ending the
# group lets go of the lock.
setsid flock -o "$notes_dir/notes.json.lock" sleep 600 &
holder=$!
on_exit "kill -- -$holder"
lock_taken() { ! flock -n "$notes_dir/notes.json.lock" true; }
check "another program holds notes.json.lock" wait_for 10 lock_taken
xdotool type --delay 20 " whilelocked"
check "the notice shows while the lock is held" wait_for 15 notice_shown
cp "$work/notice.png" "$shots/notes-lock-held.png"
window_png "$notes" 780x580 "$work/before-more.png"
xdotool type --delay 20 " andmore"
check "the window keeps painting what is typed" wait_for 10 notes_changed_from "$work/before-more.png"
check "nothing is written while the lock is held" bash -c "! grep -qF whilelocked '$notes_dir/notes.json'"
kill -- -"$holder"
wait "$holder" 2>/dev/null
check "once the lock is let go, what was typed is saved" wait_for 15 store_has "whilelocked andmore"
check "and the notice goes" wait_for 15 notice_gone

if [[ -z $refusal ]]; then
  echo "skipped: a write the system refuses (no tmpfs can be mounted here, and as root every folder is writable)"
else
  if [[ $refusal == "No space left on device" ]]; then
    dd if=/dev/zero of="$notes_dir/filler" bs=4k 2>/dev/null
  else
    chmod 500 "$notes_dir"
  fi
  xdotool type --delay 20 " diskfull"
  check "the notice shows while the disk refuses the write" wait_for 15 notice_shown
  cp "$work/notice.png" "$shots/notes-disk-full.png"
  check "nothing is written meanwhile" bash -c "! grep -qF diskfull '$notes_dir/notes.json'"
  expected="Could not save $notes_dir/notes.json: $refusal. Nothing was changed."
  host_tool update_note '{"id":"seeded","content":"from the host"}' >"$work/host.out"
  check "the MCP host's tool names the file and says nothing was changed" grep -qF "$expected" "$work/host.out"
  sidecar_tool update_note '{"id":"seeded","content":"from the sidecar"}' >"$work/sidecar.out"
  check "the console program's tool names the file and says nothing was changed" grep -qF "$expected" "$work/sidecar.out"
  if [[ $refusal == "No space left on device" ]]; then rm -f "$notes_dir/filler"; else chmod 700 "$notes_dir"; fi
  check "once the disk has room, what was typed is saved" wait_for 15 store_has "diskfull"
  check "and the notice goes" wait_for 15 notice_gone
  ((failures)) && { echo "--- host"; cat "$work/host.out"; echo "--- sidecar"; cat "$work/sidecar.out"; }
fi
check "the program still runs" alive
finish
