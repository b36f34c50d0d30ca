#!/usr/bin/env bash
# The first run and the settings through the whole program: the onboarding on a fresh profile,
# its key check against the speech-service stand-in, the microphone on the test sound server,
# finishing into the shell; three switches of the settings page and what they leave after a
# restart; and the reset, which brings the onboarding back. Controls are pressed at the boxes
# the Chromium test measured at the window's size (tests/e2e/onboarding-boxes.json). Analytics
# stays off throughout.
source "$(dirname "$0")/../lib.sh"

key=gsk_e2eOnboardingKey0123456789
boxes=$onboarding_boxes
shots=${QUILLO_SHOTS_DIR:-$work/shots}
mkdir -p "$shots"
autostart=$XDG_CONFIG_HOME/autostart/quillo.desktop

groq_requests=$work/groq-requests.jsonl
start_speech_stand_in "$key" || finish

is_dark() { [[ $(pixel "$1" 600 30) < 404040 ]]; }
# crop_box <png> <name> <out>: one measured box of a window picture.
crop_box() { node -e "const b = require(process.argv[1])[process.argv[2]]; console.log(b[2] + 'x' + b[3] + '+' + b[0] + '+' + b[1])" "$boxes" "$2" | xargs -I{} convert "$1" -crop {} +repage "$3"; }
# pixel <png> <x> <y>: the colour there as rrggbb.
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 -format '%[hex:u.p{0,0}]' info: 2>/dev/null | cut -c1-6 | tr A-F a-f; }
invoked() { count_matches "$events_log" -x "invoke $1"; }
page_ready() { grep -q '^\* overlay:placement-changed ' "$events_log" 2>/dev/null; }
# same_picture <a> <b>: at most 1% of the pixels differ (text edges may be smoothed differently).
same_picture() {
  local differing total
  differing=$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1)
  total=$(identify -format '%[fx:w*h]' "$1")
  [[ $differing =~ ^[0-9]+$ ]] && ((differing * 100 <= total))
}

start_quillo QUILLO_GROQ_BASE_URL="$groq_url"
check "the page has started (overlay:placement-changed)" wait_for 30 page_ready
check "first start: the autostart entry is written" wait_for 10 test -f "$autostart"
check "first start: the overlay is mapped" wait_for 10 is_mapped "${overlay:-none}"
check "first start: the page is rendered" wait_for 30 main_rendered "$shots/e2e-first-start.png"
sleep 1

# Step 1: the key typed into its field; "Next Step" checks it with the provider.
main_png "$shots/e2e-first-start.png"
crop_box "$shots/e2e-first-start.png" title "$work/onboarding-title.png"
check "the key is typed into the key field" type_into_onboarding_field keyField "$key"
main_png "$shots/e2e-onboarding-step1.png"
press_onboarding_box nextStep
check "Next Step reaches the model list with the typed key as the bearer" wait_for 15 grep -q '"authorized":true' "$groq_requests"
check "no request went without the key" bash -c "! grep -q '\"authorized\":false' '$groq_requests'"

# Step 2: the microphone asked for by itself, ready on the test sound server.
check "step 2 asks for the microphone" wait_for 10 bash -c "grep -qx 'invoke prepare_native_audio' '$events_log'"
sleep 1
main_png "$shots/e2e-onboarding-step2.png"
read -r card_x card_y < <(node -e "const b = require(process.argv[1]).microphoneCard; console.log(b[0], b[1] + Math.round(b[3] / 2))" "$boxes")
border=$(pixel "$shots/e2e-onboarding-step2.png" "$card_x" "$card_y")
ready_border() { [[ ${border:-000000} =~ ^([0-3][0-9a-f])([6-9a-f][0-9a-f])([0-6][0-9a-f])$ ]]; }
check "the microphone card shows \"Microphone is ready\" (its border is the success green, is #$border)" ready_border

# A typed test text enables Finish; finishing shows the shell.
check "a test text is typed into the test area" type_into_onboarding_field testArea "Hello from the first run"
press_onboarding_box finish
sleep 1
press_onboarding_box settingsTab
sleep 1
press_onboarding_box overlaySwitch
check "Show floating overlay off: the overlay is unmapped" wait_for 10 is_unmapped "${overlay:-none}"
press_onboarding_box launchSwitch
check "Launch at login off: the autostart entry is gone" wait_for 10 bash -c "[[ ! -e '$autostart' ]]"
press_onboarding_box darkSwitch
sleep 1
main_png "$work/dark-first-run.png"
check "Dark mode on: the page turns dark (#$(pixel "$work/dark-first-run.png" 600 30))" is_dark "$work/dark-first-run.png"

# A restart keeps all of it, and the onboarding is done.
stop_quillo
: >"$events_log"
start_quillo QUILLO_GROQ_BASE_URL="$groq_url"
check "after the restart the page has started" wait_for 30 page_ready
sleep 1
check "after the restart the overlay stays unmapped" is_unmapped "${overlay:-none}"
check "after the restart the autostart entry stays absent" test ! -e "$autostart"
main_png "$shots/e2e-restart-dark.png"
check "after the restart the page is dark (#$(pixel "$shots/e2e-restart-dark.png" 600 30))" is_dark "$shots/e2e-restart-dark.png"
check "after the restart no microphone request of the onboarding" test "$(invoked prepare_native_audio)" -eq 0
# The settings page is there (not the onboarding): its overlay switch works.
press_onboarding_box settingsTab
sleep 1
press_onboarding_box overlaySwitch
check "after the restart the shell's settings switch shows the overlay" wait_for 10 is_mapped "${overlay:-none}"
press_onboarding_box overlaySwitch
check "and hides it again" wait_for 10 is_unmapped "${overlay:-none}"

# Reset App, confirmed: the onboarding again, launch at login and the overlay back on.
xdotool mousemove --window "$main" 500 400 click --repeat 25 --delay 20 5
sleep 1
press_onboarding_box resetApp
sleep 0.5
press_onboarding_box confirmReset
check "after the reset the autostart entry is back" wait_for 10 test -f "$autostart"
check "after the reset the overlay is mapped" wait_for 10 is_mapped "${overlay:-none}"
# The page lays the onboarding out anew after the reset: its title is compared once it has.
reset_shows_onboarding() {
  main_png "$shots/e2e-after-reset.png" && crop_box "$shots/e2e-after-reset.png" title "$work/reset-title.png" &&
    same_picture "$work/onboarding-title.png" "$work/reset-title.png"
}
wait_for 10 reset_shows_onboarding
check "after the reset the onboarding shows again (its title as at the first start; $(compare -metric AE -fuzz 10% "$work/onboarding-title.png" "$work/reset-title.png" null: 2>&1) pixels differ)" \
  same_picture "$work/onboarding-title.png" "$work/reset-title.png"

finish
