#!/usr/bin/env bash
# The notes window's saves against SIGKILL, on a store of 300 notes and on one of 3,300: in each
# trial the program is killed at a random moment while words are typed (into a new note, into a
# new note's title box, or at the end of the note shown), or while it starts; every word whose
# last key went at least 1 s before the kill is in notes.json, and the start after the kill
# removes no stored note and loses no such word. A few trials here; the full series is
# bench/notes_kill_series.sh, which sets the counts:
#   QUILLO_KILL_TRIALS_SMALL, QUILLO_KILL_TRIALS_LARGE  trials per store (default 3 and 2)
#   QUILLO_KILL_REPORT  a file the figures are appended to
source "$(dirname "$0")/../lib.sh"
small_trials=${QUILLO_KILL_TRIALS_SMALL:-3}
large_trials=${QUILLO_KILL_TRIALS_LARGE:-2}
kill_report=${QUILLO_KILL_REPORT:-/dev/null}
helper="python3 $e2e_root/tests/e2e/notes_kill.py"

# random_between <from> <to>: seconds with two decimals, drawn evenly (bash alone: on a busy
# machine starting a program for each pause would stretch the pauses).
hundredths() {
  local whole=${1%%.*} fraction=0
  [[ $1 == *.* ]] && fraction=${1#*.}
  fraction=${fraction}00
  echo $((10#$whole * 100 + 10#${fraction:0:2}))
}
random_between() {
  local from to value
  from=$(hundredths "$1")
  to=$(hundredths "$2")
  value=$((from + RANDOM % (to - from + 1)))
  printf '%d.%02d\n' $((value / 100)) $((value % 100))
}
now() { echo "$EPOCHREALTIME"; }
# Counts of this start's events only: the log holds every start of the scenario.
events_since() { tail -n "+$((events_from + 1))" "$events_log" | grep -cx "$1"; }
first_load_done() { (($(events_since 'invoke quillo_notes_revision') >= 2)); }
notes_rendered() { window_rendered "$notes" 780x580 "$work/notes.png"; }

# start_and_show: the program on this series' store, its notes window shown and painted.
start_and_show() {
  events_from=0
  [[ -f $events_log ]] && events_from=$(wc -l <"$events_log")
  start_quillo QUILLO_NOTES_DATA_DIR="$notes_dir"
  show_notes && wait_for 60 notes_rendered
}

# Alive and not yet a zombie waiting for its status.
running() {
  local stat
  { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# kill_program: SIGKILL to the program, its time noted. Its processes are noted first: the web
# processes outlive it by a few seconds, and until they are gone its windows and shortcuts stay
# with the X server (the next start would find its windows, and its shortcuts taken).
kill_program() {
  descendants "$pid" >"$work/tree"
  now >"$work/killed_at"
  kill -KILL "$pid"
}
tree_gone() {
  local process
  while read -r process; do [[ -d /proc/$process ]] && return 1; done <"$work/tree"
  return 0
}
# after_kill: the killed program reaped and all of its processes gone.
after_kill() {
  wait "$pid" 2>/dev/null
  pid=
  wait_for 60 tree_gone || fail "the killed program's processes end"
}

# type_until_killed <trial> <target>: words typed with pauses until the program is gone, each
# word's end noted in $work/typed.
type_until_killed() {
  local trial=$1 target=$2 word=0 after
  : >"$work/typed"
  xdotool mousemove --window "$notes" 500 300 click 1
  case $target in
    new-note) xdotool key ctrl+n && sleep 0.3 ;;
    title) xdotool key ctrl+n && sleep 0.3 && xdotool mousemove --window "$notes" 400 76 click 1 ;;
    shown-note) xdotool key ctrl+End ;;
  esac
  after=$(random_between 1.5 8)
  (sleep "$after" && kill_program) 2>/dev/null &
  local killer=$!
  while running; do
    word=$((word + 1))
    xdotool type --delay 40 "q${trial}w${word}z "
    echo "q${trial}w${word}z $EPOCHREALTIME" >>"$work/typed"
    sleep "$(random_between 0.1 0.9)"
  done
  wait "$killer" 2>/dev/null
  after_kill
}

# run_series <label> <notes> <trials>
run_series() {
  local label=$1 count=$2 trials=$3 trial target typed=0 judged=0 lost=0 removed=0 restarts=0 lost_words
  notes_dir=$work/$label
  mkdir -p "$notes_dir"
  echo '{"readWriteEnabled": true}' >"$notes_dir/notes-mcp-settings.json"
  $helper seed "$notes_dir/notes.json" "$count"
  # A profile of the series' own, kept across its starts as a user's is.
  export HOME=$work/home-$label XDG_DATA_HOME=$work/home-$label/.local/share XDG_CACHE_HOME=$work/home-$label/.cache
  export XDG_CONFIG_HOME=$work/home-$label/.config
  mkdir -p "$XDG_CONFIG_HOME"
  : >"$work/ids-before" "$work/judged-before"
  for ((trial = 1; trial <= trials + 1; trial++)); do
    if ! start_and_show; then
      fail "$label: the notes window shows (start $trial)"
      return
    fi
    if ((trial > 1)); then
      # The start after a kill: once its first load is in and saved, nothing stored before the
      # kill is gone.
      restarts=$((restarts + 1))
      wait_for 180 first_load_done || fail "$label: the first load ends after kill $((trial - 1))"
      sleep 3
      local gone
      gone=$($helper missing "$notes_dir/notes.json" "$work/ids-before" | wc -l)
      removed=$((removed + gone))
      ((gone == 0)) || fail "$label: the start after kill $((trial - 1)) removed $gone notes"
      lost_words=$($helper judge "$notes_dir/notes.json" "$work/judged-before" "$work/judged-at")
      [[ -z $lost_words ]] || fail "$label: the start after kill $((trial - 1)) lost words notes.json held: $lost_words"
    fi
    ((trial > trials)) && break
    if ((trial % 4 == 0)); then
      # Killed while it starts: the window shown, its first load under way or just done.
      sleep "$(random_between 0 2)"
      kill_program
      after_kill
      target=
      : >"$work/typed"
    else
      wait_for 180 first_load_done || fail "$label: the first load ends (start $trial)"
      case $((trial % 4)) in
        1) target=new-note ;;
        2) target=title ;;
        3) target=shown-note ;;
      esac
      type_until_killed "$trial" "$target"
    fi
    $helper ids "$notes_dir/notes.json" >"$work/ids-before"
    cp "$work/killed_at" "$work/judged-at"
    local trial_typed trial_judged trial_lost=0
    trial_typed=$(wc -l <"$work/typed")
    trial_judged=$(awk -v killed="$(cat "$work/killed_at")" '$2 <= killed - 1 { n++ } END { print n + 0 }' "$work/typed")
    typed=$((typed + trial_typed))
    judged=$((judged + trial_judged))
    lost_words=$($helper judge "$notes_dir/notes.json" "$work/typed" "$work/killed_at")
    if [[ -n $lost_words ]]; then
      trial_lost=$(wc -l <<<"$lost_words")
      lost=$((lost + trial_lost))
      fail "$label: trial $trial ($target) lost words typed at least 1 s before the kill: $lost_words"
    fi
    # The next start is judged on the words notes.json held after the kill.
    if [[ -n $lost_words ]]; then
      grep -vwFf <(printf '%s\n' $lost_words) "$work/typed" >"$work/judged-before"
    else
      cp "$work/typed" "$work/judged-before"
    fi
    echo "$label trial $trial (${target:-start}): $trial_typed words typed, $trial_judged at least 1 s before the kill, $trial_lost lost" >>"$kill_report"
  done
  stop_quillo
  local figures="$label ($count notes): $trials kills, $typed words typed, $judged of them at least 1 s before the kill, $lost lost; $restarts starts after a kill, $removed notes removed"
  echo "$figures"
  echo "$figures" >>"$kill_report"
}

run_series small 300 "$small_trials"
run_series large 3300 "$large_trials"
finish
