#!/usr/bin/env bash
# One dictation through the whole program: F6 held while espeak-ng speech plays into the test
# sound server's sink (whose monitor is the microphone), the recording uploaded to the
# speech-service stand-in with the key from protected storage, another program's stream muted
# while recording. A fresh profile has not finished onboarding, so nothing is inserted; Alt+V
# then pastes the newest transcript. A second dictation that the service refuses reaches the
# desktop's notification service (a recording stand-in on a private session bus).
source "$(dirname "$0")/../lib.sh"

key=gsk_e2eDictationKey0123456789
transcript='Grüße aus Köln — ça va très bien.'
transcript_bytes=$(printf %s "$transcript" | wc -c)

# The speech-service stand-in, writing each transcription request it gets to $stub/request-N.json
# (authorization, fields in order) and the uploaded file to $stub/upload-N.wav.
stub=$work/stub
mkdir -p "$stub"
STUB_DIR=$stub TRANSCRIPT="  $transcript  " node --input-type=module -e "
  import { writeFileSync } from 'node:fs';
  import { startGroqServer, TRANSCRIPTIONS_ROUTE } from '$e2e_root/web/test-servers/groq.mjs';
  const groq = await startGroqServer({ transcript: process.env.TRANSCRIPT });
  console.log(groq.url);
  let written = 0;
  for (;;) {
    await groq.waitForRequests(written + 1);
    const request = groq.requests[written++];
    if (request.route !== TRANSCRIPTIONS_ROUTE) continue;
    const fields = (request.fields ?? []).map(({ name, value, filename, contentType }) => ({ name, value, filename, contentType }));
    const file = (request.fields ?? []).find((field) => field.name === 'file');
    if (file) writeFileSync(process.env.STUB_DIR + '/upload-' + written + '.wav', file.bytes);
    writeFileSync(process.env.STUB_DIR + '/request-' + written + '.json', JSON.stringify({ authorization: request.headers.authorization, fields }));
    // Every later transcription is refused, as for a revoked key.
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 401, json: { error: { message: 'Invalid API Key', type: 'invalid_request_error' } } });
  }
" >"$stub/url" 2>"$stub/err" &
stub_pid=$!
on_exit "kill $stub_pid"
wait_for_stand_in "$stub/url" "$stub/err"
stub_url=$(head -n 1 "$stub/url")
store_speech_key "$key"

# Speech in the native side's form, for comparing its voiced time with the upload's.
espeak-ng -w "$work/speech-raw.wav" "Testing one two three, the quick brown fox jumps over the lazy dog."
sox "$work/speech-raw.wav" -r 16000 -c 1 -b 16 "$work/speech.wav"

# Another program's stream, playing before the dictation starts (quiet: it must not drown the
# speech should the mute fail).
sox -n -r 48000 -c 2 "$work/music.wav" synth 60 sine 330 vol 0.02
paplay --property=application.name=quillo-e2e-music "$work/music.wav" &
music_pid=$!
on_exit "kill $music_pid"
music_mute() {
  pactl list sink-inputs 2>/dev/null | awk '
    /^Sink Input #/ { mute = "" }
    /^\tMute:/ { mute = $2 }
    /application.name = "quillo-e2e-music"/ { print mute; exit }'
}
music_is() { [[ $(music_mute) == "$1" ]]; }
check "another program's stream plays, unmuted" wait_for 10 music_is no

# The desktop's notification service: a recorder on a session bus of its own.
notifications=$work/notifications
mkfifo "$notifications.stdin"
dbus-run-session -- "$build/tests/framework/notification_recorder" "$notifications.address" "$notifications.jsonl" \
  <"$notifications.stdin" >/dev/null 2>&1 &
recorder_pid=$!
exec {recorder_stdin}>"$notifications.stdin"
on_exit "exec {recorder_stdin}>&-; wait $recorder_pid"
has_bus() { [[ -s $notifications.address ]]; }
check "the notification recorder owns its name on a private bus" wait_for 10 has_bus
bus_address=$(cat "$notifications.address" 2>/dev/null)

start_quillo QUILLO_GROQ_BASE_URL="$stub_url" DBUS_SESSION_BUS_ADDRESS="$bus_address"
page_ready() { grep -qs '^invoke set_recent_transcription' "$events_log"; }
check "the main page starts its dictation (the recent slot is pushed)" wait_for 30 page_ready
sleep 1 # the listeners attach right after the first push
start_other_window
focus_other

xdotool keydown F6
level_seen() { grep -qs '^\* overlay:level' "$events_log"; }
check "holding F6 opens the microphone (overlay:level is sent)" wait_for 15 level_seen
check "the other program's stream is muted while recording" wait_for 5 music_is yes
sleep 1
paplay "$work/speech.wav"
xdotool keyup F6

has_request() { [[ -s $stub/request-1.json ]]; }
check "the stand-in gets the transcription request" wait_for 30 has_request
sleep 1
check "exactly one request" test "$(find "$stub" -name 'request-*.json' | wc -l)" -eq 1
check "the request carries the stored key" \
  python3 -c "import json,sys; sys.exit(json.load(open('$stub/request-1.json'))['authorization'] != 'Bearer $key')"
check "the fields come in order: model, file, response_format, prompt" \
  python3 -c "import json,sys; r=json.load(open('$stub/request-1.json')); sys.exit([f['name'] for f in r['fields']] != ['model','file','response_format','prompt'])"

# The upload: 16 kHz mono 16-bit; its voiced time matches the speech's (the start cue the page
# plays may add its 0.18 s).
cat >"$work/voiced.py" <<'EOF'
import sys, wave, struct, math
def frames(path):
    w = wave.open(path)
    assert (w.getnchannels(), w.getframerate(), w.getsampwidth()) == (1, 16000, 2), (w.getnchannels(), w.getframerate(), w.getsampwidth())
    data = struct.unpack('<%dh' % w.getnframes(), w.readframes(w.getnframes()))
    step = 320  # 20 ms
    return [math.sqrt(sum(s * s for s in data[i:i + step]) / step) / 32768 for i in range(0, len(data) - step + 1, step)]
def voiced(levels, threshold=0.01):
    return sum(1 for level in levels if level > threshold) * 0.02
speech, upload = frames(sys.argv[1]), frames(sys.argv[2])
print(f'speech voiced {voiced(speech):.2f} s, upload voiced {voiced(upload):.2f} s')
ok = -0.3 <= voiced(upload) - voiced(speech) <= 0.5
sys.exit(0 if ok else 1)
EOF
voiced_report=$(python3 "$work/voiced.py" "$work/speech.wav" "$stub/upload-1.wav" 2>&1)
voiced_status=$?
check "the upload is 16 kHz mono 16-bit with the speech ($voiced_report)" test "$voiced_status" -eq 0

check "the other program's stream is unmuted after the dictation" wait_for 10 music_is no
state_line() { grep -n "^\* overlay:state {\"state\":\"$1\"}" "$events_log" | tail -n 1 | cut -d: -f1; }
delivered() { [[ -n $(state_line idle) ]]; }
wait_for 15 delivered
processing=$(state_line processing)
idle=$(state_line idle)
check "the overlay is told processing, then idle" test -n "$processing" -a -n "$idle" -a "${idle:-0}" -gt "${processing:-0}"
check "before onboarding nothing is inserted" bash -c "! grep -q '^invoke insert_text_to_focused' '$events_log'"

recent_pushes() { count_matches "$events_log" '^invoke set_recent_transcription'; }
has_recent() { (($(recent_pushes) >= 2)); }
check "the new entry reaches the recent slot" wait_for 10 has_recent
focus_other
xdotool key alt+v
pasted() { new_debug_lines | grep -qxF "[insert] called: text_len=$transcript_bytes, foreground_pid=$(other_window), ax_trusted=true" ||
  new_debug_lines | grep -q "^\[insert\] called: text_len=$transcript_bytes,"; }
check "Alt+V pastes the transcript ([insert] called: text_len=$transcript_bytes)" wait_for 10 pasted

notified() { grep -F "\"body\":\"$2\"" "$notifications.jsonl" 2>/dev/null | grep -qF "\"summary\":\"$1\""; }
check "the delivered dictation was announced (Quillo transcript ready)" wait_for 10 notified "Quillo transcript ready" "Your transcript is ready."

# A second dictation, refused by the service: a failed entry and the failure notification.
focus_other
xdotool keydown F6
levels() { count_matches "$events_log" '^\* overlay:level'; }
levels_before=$(levels)
more_levels() { (($(levels) > levels_before)); }
wait_for 15 more_levels
sleep 1
paplay "$work/speech.wav"
xdotool keyup F6
has_second_request() { [[ -s $stub/request-2.json ]]; }
check "the second dictation is uploaded" wait_for 30 has_second_request
check "its failure reaches the desktop's notification service" wait_for 15 notified "Quillo transcription failed" \
  "Your Groq API key is invalid. Update it in Settings and try again."

if [[ -n ${QUILLO_SCREENSHOT_DIR:-} ]]; then
  mkdir -p "$QUILLO_SCREENSHOT_DIR"
  import -window "$main" "$QUILLO_SCREENSHOT_DIR/main-window-whole-program.png" 2>/dev/null
fi

finish
