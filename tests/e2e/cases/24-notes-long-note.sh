#!/usr/bin/env bash
# Keys typed into a 1 MB note just before the user leaves it. In each trial 30 keys go in at the
# note's end (Ctrl+End first), and 0.5 s after the last one the note is left: by a click on the
# other note's row while the long note is still loading (the click into it comes right after the
# click on its row), by the same click once it is whole, and by a close request of the window
# once it is whole. Every key ends in the long note, after its last line and in the order typed,
# and none in the other note. QUILLO_LONG_NOTE_TRIALS sets the trials of each case (3; the full
# series is 20), QUILLO_LONG_NOTE_KB the note's size (1000), QUILLO_LONG_NOTE_CASES the cases and
# their order ("l w c": loading, whole, close request). A trial takes a minute or more on a
# loaded machine, so the scenario runs only when named: tests/e2e/run.sh 24-notes-long-note.
# e2e: by name only
source "$(dirname "$0")/../lib.sh"
trials=${QUILLO_LONG_NOTE_TRIALS:-3}
kilobytes=${QUILLO_LONG_NOTE_KB:-1000}
cases=${QUILLO_LONG_NOTE_CASES:-l w c}
helper="python3 $e2e_root/tests/e2e/notes_big.py"
notes_dir=$work/notes
mkdir -p "$notes_dir"
$helper seed "$notes_dir/notes.json" "$kilobytes"

events_since() { tail -n "+$((events_from + 1))" "$events_log" | grep -cx "$1"; }
first_load_done() { (($(events_since 'invoke quillo_notes_revision') >= 1)); }
notes_png() { window_png "$notes" 680x520 "$1"; }
notes_rendered() { window_rendered "$notes" 680x520 "$work/notes.png"; }
# settled: two pictures of the window a moment apart are alike but for a caret's worth.
settled() {
  notes_png "$work/settle-a.png" && sleep 0.5 && notes_png "$work/settle-b.png" &&
    (($(pixels_differing "$work/settle-a.png" "$work/settle-b.png") < 50))
}
changed_from() { notes_png "$work/now.png" && (($(pixels_differing "$1" "$work/now.png") > 100)); }
# The short note is pinned, so the rows keep their places: short first, long second.
click_row() { xdotool mousemove --window "$notes" 140 $((155 + 44 * $1)) click 1; }
click_editor() { xdotool mousemove --window "$notes" 500 300 click 1; }
# The long note's text after its last line and the short note's after its body, as notes.json
# holds them.
tails() { $helper tail "$notes_dir/notes.json"; }
holds() { [[ $(tails) == "$1" ]]; }

# word <case> <trial>: 30 characters, none of them a space, unique to the trial.
word() { printf '%s%02dq%s' "$1" "$2" abcdefghijklmnopqrstuvwxyzab | cut -c1-30; }

expected=
kept_loading=0 kept_whole=0 kept_closed=0
is_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
# trial <case> <n>: the short note is shown and the window idle when it starts.
trial() {
  local case=$1 n=$2 typed
  typed=$(word "$case" "$n")
  notes_png "$work/short.png"
  click_row 1
  if [[ $case != l ]]; then
    # Whole: Ctrl+End is held until the note is whole, and shows its end then (the picture
    # before it is the note's beginning).
    wait_for 60 changed_from "$work/short.png" && wait_for 30 settled || fail "trial $case$n: the long note shows"
    notes_png "$work/before-end.png"
    click_editor
    xdotool key ctrl+End
    wait_for 60 changed_from "$work/before-end.png" && wait_for 30 settled ||
      fail "whole trial $n: the long note shows its end"
  else
    click_editor
    xdotool key ctrl+End
  fi
  xdotool type --delay 20 "$typed"
  sleep 0.5
  if [[ $case == c ]]; then
    "$close_request" "$notes"
    wait_for 30 is_gone "$notes" || fail "close trial $n: the notes window closes"
  else
    click_row 0
  fi
  expected=$expected$typed
  if wait_for 60 holds "$expected"; then
    case $case in
      l) kept_loading=$((kept_loading + 1)) ;;
      w) kept_whole=$((kept_whole + 1)) ;;
      c) kept_closed=$((kept_closed + 1)) ;;
    esac
  else
    local found
    found=$(tails)
    echo "  trial $case$n: notes.json holds after the long note's last line: $(sed -n 1p <<<"$found")"
    echo "  and after the short note's body: $(sed -n 2p <<<"$found")"
    echo "  expected: $expected"
    # The next trial is judged on what this one left.
    expected=$(sed -n 1p <<<"$found")
  fi
  if [[ $case == c ]]; then
    # The window is made anew on the long note: back to the short one.
    show_notes && wait_for 60 notes_rendered || fail "close trial $n: the notes window shows again"
    click_row 0
  fi
  wait_for 60 settled
}

events_from=0
start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
check "Alt+N shows the notes window" show_notes
check "the notes page shows" wait_for 30 notes_rendered
check "the first load is done" wait_for 60 first_load_done
for case in $cases; do
  for ((n = 1; n <= trials; n++)); do trial "$case" "$n"; done
done
echo "30 keys into a ${kilobytes} KB note, then 0.5 s later a click on another note: while it loads" \
  "$kept_loading of $trials kept whole, once whole $kept_whole of $trials; a close request: $kept_closed of $trials"
ran() { [[ " $cases " == *" $1 "* ]]; }
ran l && check "every key typed while the long note loads is in it ($kept_loading of $trials trials)" test "$kept_loading" -eq "$trials"
ran w && check "every key typed into the whole long note is in it ($kept_whole of $trials trials)" test "$kept_whole" -eq "$trials"
ran c && check "every key typed before a close request is in the long note ($kept_closed of $trials trials)" test "$kept_closed" -eq "$trials"
finish
