#!/usr/bin/env bash
# The program ended as a session's end ends it: SIGTERM to its whole process group, web
# processes included, 100 ms after the notes window shows the last key typed into it. In every
# trial the word is in notes.json and the program ends with status 0. Each trial starts the
# program anew; QUILLO_SIGTERM_TRIALS sets their number (10 here; the full series is 20).
#
# The signal is timed from what the window shows, not from the keys sent: on a loaded machine the
# page takes the keys well after the X server has them, and a key the page never had cannot be
# saved by anything.
source "$(dirname "$0")/../lib.sh"
trials=${QUILLO_SIGTERM_TRIALS:-10}
e2e_own_group=1
notes_dir=$work/notes
mkdir -p "$notes_dir"
python3 "$e2e_root/tests/e2e/notes_kill.py" seed "$notes_dir/notes.json" 5

store_has() { grep -qF "$1" "$notes_dir/notes.json"; }
events_since() { tail -n "+$((events_from + 1))" "$events_log" | grep -cx "$1"; }
first_load_done() { (($(events_since 'invoke quillo_notes_revision') >= 1)); }
notes_rendered() { window_rendered "$notes" 780x580 "$work/notes.png"; }
group_gone() { ! pgrep -g "$1" >/dev/null; }
# shown_and_settled <png>: the window shows something else than the picture and has stopped
# changing (two pictures in a row alike but for a caret's worth of pixels): every key is drawn.
shown_and_settled() {
  window_png "$notes" 780x580 "$work/shown.png" && (($(pixels_differing "$1" "$work/shown.png") > 100)) &&
    window_png "$notes" 780x580 "$work/settled.png" && (($(pixels_differing "$work/shown.png" "$work/settled.png") < 50))
}

kept=0 lost=0 bad_ends=0 endings=()
for ((trial = 1; trial <= trials; trial++)); do
  events_from=$(wc -l <"$events_log")
  start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
  group=$pid
  if ! { show_notes && wait_for 60 notes_rendered && wait_for 60 first_load_done && notes_editor_takes_keys "$notes" "$notes_dir/notes.json" "t${trial}firstz"; }; then
    fail "trial $trial: the notes window shows and takes keys"
    kill -TERM -- -"$group"
    wait "$pid"
    pid=
    continue
  fi
  window_png "$notes" 780x580 "$work/before-last.png"
  xdotool type --delay 20 " t${trial}lastz"
  wait_for 10 shown_and_settled "$work/before-last.png" || fail "trial $trial: the window shows the last word"
  sleep 0.1
  signalled=$EPOCHREALTIME
  kill -TERM -- -"$group"
  wait "$pid"
  status=$?
  ended=$EPOCHREALTIME
  pid=
  endings+=("$(awk -v a="$signalled" -v b="$ended" 'BEGIN { printf "%d", (b - a) * 1000 }')")
  ((status == 0)) || bad_ends=$((bad_ends + 1))
  wait_for 30 group_gone "$group" || fail "trial $trial: the program's processes end"
  if store_has "t${trial}lastz"; then kept=$((kept + 1)); else lost=$((lost + 1)); fi
done

echo "SIGTERM to the process group 100 ms after the window showed the last key: $trials trials, $kept kept, $lost lost;" \
  "ms from the signal to the program's end: ${endings[*]}"
check "every word shown 100 ms before the group's SIGTERM is in notes.json ($kept of $trials)" test "$kept" -eq "$trials"
check "the program ends with status 0 on every SIGTERM" test "$bad_ends" -eq 0
finish
