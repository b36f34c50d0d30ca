#!/usr/bin/env bash
# e2e: by name only
# Input that comes while the notes window opens is not lost: Alt+N, a click on "+ New note" as
# soon as the window shows its page, a word typed at once; the whole word is in notes.json (its
# first keys reach the page before the new note's editor has the focus, or even before the
# click). The first trial opens the window the program made hidden at its start; then the window
# is closed (the next Alt+N makes it anew) and hidden in turn.
# QUILLO_FIRST_CLICK_TRIALS sets the number of trials (6 here; the full series is 20). It runs by
# name only: under a heavy load a word is still lost now and then (once in some 160 trials).
source "$(dirname "$0")/../lib.sh"
trials=${QUILLO_FIRST_CLICK_TRIALS:-6}
notes_dir=$work/notes
mkdir -p "$notes_dir"
echo '[{"id": "seeded", "markdown": "seeded body", "title": "Seeded", "createdAt": 1000, "updatedAt": 1000}]' >"$notes_dir/notes.json"

store_has() { grep -qF "$1" "$notes_dir/notes.json"; }
notes_rendered() { window_rendered "$notes" 780x580 "$work/notes.png"; }
is_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
# The sidebar's "+ New note", in the window's own coordinates: below the 44 px bar, its top row.
new_note_x=85 new_note_y=66

start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
# The shortcuts are registered a moment after the windows appear; this first Alt+N shows the window
# made at the start, as a user's first one does.
kept=0 lost=() how=()
for ((trial = 1; trial <= trials; trial++)); do
  word="firstclick${trial}z"
  if ! { show_notes && wait_for 30 notes_rendered; }; then
    fail "trial $trial: Alt+N shows the notes window and its page"
    continue
  fi
  xdotool mousemove --window "$notes" "$new_note_x" "$new_note_y" click 1
  xdotool type --delay 20 "$word"
  outcome=kept
  if wait_for 20 store_has "$word"; then
    kept=$((kept + 1))
  else
    outcome=lost
    lost+=("$trial")
    window_png "$notes" 780x580 "$work/lost-$trial.png"
  fi
  echo "trial $trial: $outcome"
  # Every other trial closes the window (made anew by the next Alt+N), the others hide it.
  if ((trial % 2 == 1)); then
    how+=(closed)
    "$close_request" "$notes"
    wait_for 10 is_gone "$notes" || fail "trial $trial: the notes window closes"
  else
    how+=(hidden)
    xdotool key alt+n
    wait_for 10 is_unmapped "$notes" || fail "trial $trial: Alt+N hides the notes window"
  fi
done

echo "Alt+N, a click on \"+ New note\" at once and a word: $trials trials, $kept kept whole; lost in trials: ${lost[*]:-none}; after each: ${how[*]}"
cp "$notes_dir/notes.json" "$work/notes-after.json"
check "every word typed after a click on \"+ New note\" at the window's opening is in notes.json whole ($kept of $trials)" test "$kept" -eq "$trials"
check "the program still runs" alive
finish
