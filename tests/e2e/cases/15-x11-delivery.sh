#!/usr/bin/env bash
# Dictated text reaching another program over X11: after the first run's onboarding, a dictation
# (F6 held while speech plays into the test sound server's sink) is pasted into a zenity entry,
# which prints the entry's text on Enter; the text must arrive byte for byte and the clipboard
# must hold the user's own text again afterwards. First without a window manager (the input
# focus is the foreground), then under openbox (its _NET_ACTIVE_WINDOW), where the paste-recent
# shortcut delivers the same transcript once more.
source "$(dirname "$0")/../lib.sh"

key=gsk_e2eDeliveryKey0123456789
transcript='Grüße aus Köln — 東京 👋, "quoted" & ça va.'
users_clipboard='the user’s own clipboard: ü 東 👋'

espeak-ng -w "$work/speech.wav" "Testing one two three, the quick brown fox jumps over the lazy dog."

# The user's text on the clipboard, held by xclip until another program takes the clipboard.
hold_users_clipboard() {
  printf %s "$users_clipboard" | xclip -i -selection clipboard -quiet 2>/dev/null &
  on_exit "kill $!"
  wait_for 10 clipboard_is "$users_clipboard"
}
clipboard_is() { [[ $(xclip -o -selection clipboard 2>/dev/null) == "$1" ]]; }

# open_target <title>: a zenity entry whose output goes to $work/<title>.out; sets target and
# target_pid.
open_target() {
  zenity --entry --title="$1" >"$work/$1.out" 2>/dev/null &
  target_pid=$!
  on_exit "kill $target_pid"
  target=
  has_target() { target=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1) && [[ -n $target ]]; }
  wait_for 15 has_target "$1"
}
# The input focus is inside the target (its top-level or a window below it).
focus_in_target() {
  local focus
  focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [[ $focus == "$target" ]] || xwininfo -root -tree | awk -v top="$target" -v focus="$focus" '
    # The tree lists each window indented below its parent; a window belongs to the target
    # while its indentation is deeper than the target line.
    { indent = match($0, /[^ ]/) }
    $1 == sprintf("0x%x", top) { inside = indent; next }
    inside && indent <= inside { inside = 0 }
    inside && $1 == sprintf("0x%x", focus) { found = 1 }
    END { exit !found }'
}
target_done() { ! kill -0 "$target_pid" 2>/dev/null; }
# finish_target <title> <what>: Enter ends zenity; its output is the text followed by a newline.
finish_target() {
  if [[ -n ${QUILLO_SCREENSHOT_DIR:-} ]]; then
    mkdir -p "$QUILLO_SCREENSHOT_DIR"
    import -window "$target" "$QUILLO_SCREENSHOT_DIR/$1.png" 2>/dev/null
  fi
  xdotool key Return
  check "$2: zenity ends on Enter" wait_for 10 target_done
  if cmp -s "$work/$1.out" <(printf '%s\n' "$transcript"); then
    pass "$2: zenity printed the transcript byte for byte"
  else
    fail "$2: zenity printed the transcript byte for byte (it printed: $(cat "$work/$1.out"))"
  fi
  check "$2: the clipboard holds the user's text again" wait_for 5 clipboard_is "$users_clipboard"
}

insert_calls() { count_matches "$events_log" '^invoke insert_text_to_focused'; }
# dictate: F6 held while the speech plays, then released; true once the page asked to insert.
dictate() {
  local calls_before levels_before
  calls_before=$(insert_calls)
  levels_before=$(count_matches "$events_log" '^\* overlay:level')
  more_levels() { (($(count_matches "$events_log" '^\* overlay:level') > levels_before)); }
  xdotool keydown F6
  wait_for 15 more_levels || { xdotool keyup F6; return 1; }
  sleep 1 # the start cue plays first
  paplay "$work/speech.wav"
  xdotool keyup F6
  more_inserts() { (($(insert_calls) > calls_before)); }
  wait_for 30 more_inserts
}
pastes_logged() { count_new_debug_lines '^\[insert\] paste_text_to_focused_inner returned Ok'; }
paste_logged_after() { (($(pastes_logged) > $1)); }

focus_window() { xdotool windowfocus --sync "$1" 2>/dev/null; }
activate_window() { xdotool windowactivate --sync "$1" 2>/dev/null; }
active_is_target() { [[ $(xdotool getactivewindow 2>/dev/null) == "$target" ]]; }
press_alt_v() { xdotool key alt+v; }
# deliver_once <title> <what> <focus step> <focus check> <delivery...>: with the user's text on
# the clipboard and a new zenity entry focused by the step, the delivery must paste the transcript
# into it and give the clipboard back.
deliver_once() {
  local title=$1 what=$2 focus=$3 focused=$4 pastes
  shift 4
  check "$what: the user's text is on the clipboard" hold_users_clipboard
  check "$what: a zenity entry appears" open_target "$title"
  "$focus" "$target"
  check "$what: zenity has the focus" wait_for 10 "$focused"
  pastes=$(pastes_logged)
  check "$what: the delivery starts" "$@"
  check "$what: the paste went out" wait_for 15 paste_logged_after "$pastes"
  check "$what: zenity still has the focus" "$focused"
  finish_target "$title" "$what"
}

start_speech_stand_in "$key" "$transcript" || finish
start_quillo QUILLO_GROQ_BASE_URL="$groq_url"
check "the first run's onboarding is passed" complete_onboarding "$key"

deliver_once quillo-e2e-plain "without a window manager, a dictation" focus_window focus_in_target dictate

openbox --sm-disable >/dev/null 2>&1 &
# openbox ends with the scenario, before its display.
openbox_pid=$!
on_exit "kill $openbox_pid; wait $openbox_pid"
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
check "openbox manages the screen" wait_for 15 wm_running
deliver_once quillo-e2e-managed "under openbox, a dictation" activate_window active_is_target dictate
deliver_once quillo-e2e-recent "under openbox, Alt+V (paste-recent)" activate_window active_is_target press_alt_v

transcript_bytes=$(printf %s "$transcript" | wc -c)
# The program inside each terminal: the terminal's input raw and unechoed into $work/<title>.out,
# and $work/<title>.ready once it reads.
cat >"$work/read-raw.sh" <<'SCRIPT'
stty raw -echo
: >"$1.ready"
exec cat >"$1.out"
SCRIPT
terminal_ready() { [[ -e $work/$1.ready ]]; }
terminal_received_all() { (($(stat -c %s "$work/$1.out" 2>/dev/null || echo 0) >= transcript_bytes)); }
# to_terminal <title> <what> <log line of the way> <terminal command...>: the terminal, started
# with the title and running read-raw.sh, is activated; a dictation must reach it byte for byte
# the way the log line names, and the clipboard must hold the user's text again.
to_terminal() {
  local title=$1 what=$2 way=$3 ways
  shift 3
  check "$what: the user's text is on the clipboard" hold_users_clipboard
  "$@" >/dev/null 2>&1 &
  target_pid=$!
  on_exit "kill $target_pid"
  has_terminal() { target=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1) && [[ -n $target ]]; }
  check "$what: the terminal appears" wait_for 15 has_terminal "$title"
  check "$what: the program in it reads" wait_for 15 terminal_ready "$title"
  activate_window "$target"
  check "$what: the terminal is active" wait_for 10 active_is_target
  ways=$(count_new_debug_lines -F "$way")
  check "$what: the dictation starts" dictate
  way_logged() { (($(count_new_debug_lines -F "$way") > ways)); }
  check "$what: the text went out ($way)" wait_for 15 way_logged
  wait_for 15 terminal_received_all "$title"
  if [[ -n ${QUILLO_SCREENSHOT_DIR:-} ]]; then
    mkdir -p "$QUILLO_SCREENSHOT_DIR"
    import -window "$target" "$QUILLO_SCREENSHOT_DIR/$title.png" 2>/dev/null
  fi
  echo "  $what: the bytes received: $(od -An -tx1 -v "$work/$title.out" 2>/dev/null | tr -s ' \n' ' ')"
  if cmp -s "$work/$title.out" <(printf %s "$transcript"); then
    pass "$what: the terminal got the transcript byte for byte"
  else
    fail "$what: the terminal got the transcript byte for byte (it got: $(cat "$work/$title.out" 2>/dev/null))"
  fi
  check "$what: the clipboard holds the user's text again" wait_for 5 clipboard_is "$users_clipboard"
  kill "$target_pid" 2>/dev/null
}
to_terminal quillo-e2e-xterm "xterm" "[insert] terminal without a clipboard key: typing the text" \
  xterm -T quillo-e2e-xterm -e sh "$work/read-raw.sh" "$work/quillo-e2e-xterm"
to_terminal quillo-e2e-lxterminal "lxterminal" "[insert] terminal: pasting with Ctrl+Shift+V" \
  lxterminal --no-remote -t quillo-e2e-lxterminal -e "sh $work/read-raw.sh $work/quillo-e2e-lxterminal"

finish
