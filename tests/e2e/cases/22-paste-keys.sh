#!/usr/bin/env bash
# The key fields' Paste buttons in the real program: another program owns the clipboard (xclip);
# the onboarding's "Paste Key" takes the key out of a larger text and "Next Step" checks it with
# the speech-service stand-in; on the settings page "Paste" replaces the stored key with what the
# clipboard holds, and "Test & Save" sends exactly that. Which key a request carried is read from
# the stand-in's log (accepted or not), so no key is ever printed. Controls are pressed at the
# boxes the Chromium test measured (tests/e2e/onboarding-boxes.json).
source "$(dirname "$0")/../lib.sh"

key=gsk_e2ePastedKey0123456789abcdef
other_key=gsk_e2eSomebodyElsesKey987654321
shots=${QUILLO_SHOTS_DIR:-$work/shots}
mkdir -p "$shots"
groq_requests=$work/groq-requests.jsonl
start_speech_stand_in "$key" || finish

# offer_on_clipboard <text>: xclip owns the clipboard with that text until the next offer, as
# UTF-8 plain text the way browsers and toolkits offer it (WebKitGTK reads that type only, not a
# bare UTF8_STRING).
clipboard_owner=
offer_on_clipboard() {
  [[ -n $clipboard_owner ]] && kill "$clipboard_owner" 2>/dev/null && wait "$clipboard_owner" 2>/dev/null
  printf '%s' "$1" | xclip -quiet -selection clipboard -t 'text/plain;charset=utf-8' -i >/dev/null 2>&1 &
  clipboard_owner=$!
  clipboard_holds() { [[ $(timeout 5 xclip -o -selection clipboard -t 'text/plain;charset=utf-8' 2>/dev/null) == "$(printf '%s' "$1")" ]]; }
  wait_for 10 clipboard_holds "$1"
}
on_exit '[[ -n $clipboard_owner ]] && kill $clipboard_owner'
# requests_with <true|false>: how many requests carried the accepted key (true) or another (false).
requests_with() { count_matches "$groq_requests" "\"authorized\":$1"; }
has_requests_with() { (($(requests_with "$1") >= $2)); }
page_ready() { grep -q '^\* overlay:placement-changed ' "$events_log" 2>/dev/null; }

start_quillo QUILLO_GROQ_BASE_URL="$groq_url"
check "the page has started (overlay:placement-changed)" wait_for 30 page_ready
check "the onboarding is rendered" wait_for 30 main_rendered "$work/first-start.png"
sleep 1

# Onboarding: the key inside a snippet of shell, pasted; Next Step checks the pasted key.
check "xclip owns the clipboard with a snippet holding the key" offer_on_clipboard "export GROQ_API_KEY=\"$key\" # from the console"
press_onboarding_box pasteKey
sleep 0.5
main_png "$shots/e2e-onboarding-pasted.png"
press_onboarding_box nextStep
check "Next Step after Paste Key reaches the model list with the pasted key" wait_for 15 has_requests_with true 1
check "no request went with another key" test "$(requests_with false)" -eq 0
check "step 2 shows (the microphone is asked for)" wait_for 10 grep -qx 'invoke prepare_native_audio' "$events_log"
sleep 1
check "a test text is typed into the test area" type_into_onboarding_field testArea "Pasted on the first run"
press_onboarding_box finish
sleep 1

# Settings: Paste puts another key in place of the stored one; Test & Save sends that one, then
# the accepted key pasted again (with blank lines around it) is sent and saved.
# Each press waits for the page to show its effect: a press that comes before the page has handled
# the one before it is lost, or (Test & Save) sends the stored key.
main_png "$work/before-settings.png"
press_onboarding_box settingsTab
check "the settings page shows" wait_for 15 main_changed_from "$work/before-settings.png"
xdotool mousemove --window "$main" 500 400 click --repeat 25 --delay 20 5
check "the settings page has scrolled to its end" wait_for 15 main_settled
accepted_before=$(requests_with true)
check "xclip owns the clipboard with another key" offer_on_clipboard "$other_key"
main_png "$work/before-paste.png"
press_onboarding_box groqPaste
check "Paste shows the other key in the field" wait_for 15 main_changed_from "$work/before-paste.png"
press_onboarding_box groqTestAndSave
check "Test & Save after Paste sends the pasted key (the stand-in refuses it)" wait_for 15 has_requests_with false 1
check "and not the stored one" test "$(requests_with true)" -eq "$accepted_before"
check "xclip owns the clipboard with the accepted key between blank lines" offer_on_clipboard $'\n\n'"$key"$'\n'
check "the page has settled after Test & Save" wait_for 15 main_settled
main_png "$work/before-second-paste.png"
press_onboarding_box groqPaste
check "the second Paste shows the accepted key in the field" wait_for 15 main_changed_from "$work/before-second-paste.png"
press_onboarding_box groqTestAndSave
check "Test & Save after the second Paste sends the accepted key" wait_for 15 has_requests_with true $((accepted_before + 1))
sleep 1
main_png "$shots/e2e-settings-pasted.png"
check "the program's standard error holds neither key" bash -c "! grep -qF -e '$key' -e '$other_key' '$work/quillo.err' '$work/quillo.out'"

finish
