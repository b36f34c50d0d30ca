#!/usr/bin/env bash
# The settings blob the three windows share, through the whole program.
# - The webview's folders and files: an earlier version's profile left 0755 folders and 0644
#   files; after a start every folder below the data and cache folders is 0700 and every file
#   0600, those the webview made since included.
# - "Reset App" with all three windows open, QUILLO_E2E_RESET_TRIALS times (1 by default, 20 for
#   the figures): each trial starts from a lived-in blob and Gemini key; after the reset, and
#   again after a restart, the stored blob is the fresh one and the key is gone (the other windows
#   once wrote their own older copy back).
# - A damaged blob: kept aside as it stands, the main window says so (and marks it told, so that
#   it says so once), nothing writes over it.
# The blob is read and seeded in the webview's storage file (SQLite, values in UTF-16) while the
# program is stopped; controls are pressed at the boxes the Chromium test measured
# (tests/e2e/onboarding-boxes.json).
source "$(dirname "$0")/../lib.sh"

trials=${QUILLO_E2E_RESET_TRIALS:-1}
shots=${QUILLO_SHOTS_DIR:-$work/shots}
mkdir -p "$shots"
data=$XDG_DATA_HOME/com.quillo.desktop
cache=$XDG_CACHE_HOME/com.quillo.desktop
storage_db=$data/localstorage/quillo_localhost_0.localstorage
keys_file=$XDG_CONFIG_HOME/Quillo/protected-keys.json
gemini_key=AIzaSyE2eResetTrialSECRET42

# storage <get KEY | set KEY FILE | keys PREFIX>: the pages' web storage, read or written.
storage() {
  python3 - "$storage_db" "$@" <<'PY'
import sqlite3, sys
db, verb, name = sys.argv[1], sys.argv[2], sys.argv[3]
connection = sqlite3.connect(db)
connection.execute('CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)')
if verb == 'get':
    row = connection.execute('SELECT value FROM ItemTable WHERE key = ?', (name,)).fetchone()
    sys.stdout.write(bytes(row[0]).decode('utf-16-le') if row else '')
elif verb == 'set':
    text = open(sys.argv[4], encoding='utf-8').read()
    connection.execute('INSERT INTO ItemTable (key, value) VALUES (?, ?)', (name, text.encode('utf-16-le')))
    connection.commit()
elif verb == 'keys':
    for (key,) in connection.execute('SELECT key FROM ItemTable WHERE key LIKE ? ORDER BY key', (name + '%',)):
        print(key)
PY
}

# A blob of someone who has used the program: onboarding done, dark, German, history, their own
# transform active, one built-in hidden, the overlay on the left, the Gemini provider.
lived_in_blob() {
  node -e '
    const records = [1, 2, 3].map((n) => ({ id: `e2e-${n}`, text: `Dictation ${n}`, duration: "0:02", durationSeconds: 2, words: 2, createdAt: `2025-01-0${n}T10:00:00.000Z`, status: "success" }));
    const builtins = ["polish", "prompt-engineer", "email-writer", "fix-grammar", "todo-list"].map((id) => ({ id, name: id, description: "", mode: id, builtin: true }));
    const own = { id: "e2e-shout", name: "Shout", description: "Capitals", mode: "custom", builtin: false, prompt: "Write it in capitals.", showInOverlayMenu: true };
    const state = { onboardingCompleted: true, themeMode: "dark", language: process.argv[1], overlayPlacement: "left-center", transcriptions: records,
      enhancementTransforms: [...builtins, own], activeEnhancementTransformId: own.id, hiddenEnhancementTransformIds: ["todo-list"],
      enhancementEnabled: true, enhancementProvider: "gemini", showWordCount: false };
    process.stdout.write(JSON.stringify({ state, version: 0 }));' "$1"
}
seed_lived_in() {
  lived_in_blob "$1" >"$work/blob.json"
  storage set quillo-store "$work/blob.json"
  printf false >"$work/false.txt"
  storage set quillo_launch_at_login "$work/false.txt"
  mkdir -p "$(dirname "$keys_file")"
  printf '{"geminiApiKey":"%s"}' "$gemini_key" >"$keys_file"
  chmod 600 "$keys_file"
}

# fresh_problems: what of the stored state differs from the one a reset leaves (every field its
# default); nothing when it is fresh.
fresh_problems() {
  storage get quillo-store | node -e '
    let text = ""; process.stdin.on("data", (d) => (text += d)).on("end", () => {
      const problems = [];
      let state = {};
      try { state = JSON.parse(text).state; } catch { problems.push("no readable blob"); }
      const want = { onboardingCompleted: false, themeMode: "light", language: "Auto-detect", overlayPlacement: "bottom-center",
        activeEnhancementTransformId: "polish", enhancementEnabled: false, enhancementProvider: "groq", showWordCount: true };
      for (const [field, value] of Object.entries(want)) if (state[field] !== value) problems.push(`${field}=${JSON.stringify(state[field])}`);
      if ((state.transcriptions ?? []).length) problems.push(`${state.transcriptions.length} history entries`);
      const transforms = (state.enhancementTransforms ?? []).map((t) => t.id).join(",");
      if (transforms !== "polish,prompt-engineer,email-writer,fix-grammar,todo-list") problems.push(`transforms ${transforms}`);
      if ((state.hiddenEnhancementTransformIds ?? []).length) problems.push("hidden transforms");
      console.log(problems.join("; "));
    });'
  grep -q geminiApiKey "$keys_file" 2>/dev/null && echo "the Gemini key is still stored"
}

# The three pages have started: main sent the placement, the overlay its regions, the notes
# window asked for its notes.
pages_started() {
  grep -q '^\* overlay:placement-changed' "$events_log" && grep -q '^invoke set_overlay_hit_regions' "$events_log" &&
    grep -q '^invoke quillo_notes_' "$events_log"
}
start_all() {
  : >"$events_log"
  start_quillo
  wait_for 60 pages_started && wait_for 30 main_rendered "$work/started.png"
}
press_reset() {
  press_onboarding_box settingsTab
  sleep 1
  xdotool mousemove --window "$main" 500 400 click --repeat 25 --delay 20 5
  sleep 1
  press_onboarding_box resetApp
  sleep 0.5
  press_onboarding_box confirmReset
}
# Modes of everything below the webview's folders, as "mode kind" counts.
modes() { find "$data" "$cache" -printf '%m %y\n' | sort | uniq -c | awk '{ printf "%s%s %s x%s", sep, $2, $3, $1; sep = ", " }'; }
not_private() { find "$data" "$cache" \( -type d -perm /077 \) -o \( -type f -perm /077 \) | sed "s#$work/##"; }

# An earlier version's profile: readable by everyone, holding a lived-in blob.
mkdir -p "$data/localstorage" "$data/EBWebView/Default/Local Storage" "$cache/WebKitCache"
echo '{}' >"$data/EBWebView/Default/Preferences"
echo old >"$cache/WebKitCache/old-entry"
seed_lived_in German
find "$data" "$cache" -type d -exec chmod 755 {} + && find "$data" "$cache" -type f -exec chmod 644 {} +
echo "modes before the first start: $(modes)"

fresh_after_reset=0
fresh_after_restart=0
for ((trial = 1; trial <= trials; trial++)); do
  ((trial > 1)) && seed_lived_in "French"
  if ! start_all; then
    fail "trial $trial: the three pages start"
    stop_quillo
    continue
  fi
  sleep 2 # the pages' listeners are registered
  press_reset
  # The reset's pushes have run once the autostart entry (off in the lived-in state) is back.
  wait_for 15 test -f "$XDG_CONFIG_HOME/autostart/quillo.desktop" || echo "  trial $trial: the autostart entry did not come back"
  sleep 2 # what the other windows would write back comes within milliseconds
  ((trial == 1)) && main_png "$shots/e2e-settings-after-reset.png"
  stop_quillo
  problems=$(fresh_problems | tr '\n' ' ')
  if [[ -z ${problems// /} ]]; then fresh_after_reset=$((fresh_after_reset + 1)); else echo "  trial $trial after the reset: $problems"; fi
  start_all || echo "  trial $trial: the restart did not show all three pages"
  sleep 2
  stop_quillo
  problems=$(fresh_problems | tr '\n' ' ')
  if [[ -z ${problems// /} ]]; then fresh_after_restart=$((fresh_after_restart + 1)); else echo "  trial $trial after the restart: $problems"; fi
  rm -f "$XDG_CONFIG_HOME/autostart/quillo.desktop"
done
check "reset with three windows open: fresh after the reset in $fresh_after_reset of $trials trials" test "$fresh_after_reset" -eq "$trials"
check "and fresh after the restart in $fresh_after_restart of $trials trials" test "$fresh_after_restart" -eq "$trials"

echo "modes after the starts: $(modes)"
leftover=$(not_private)
check "every folder below the webview's data and cache folders is 0700 and every file 0600${leftover:+ (not: $leftover)}" test -z "$leftover"

# A damaged blob: cut off inside its history.
node -e '
  const records = [1, 2, 3].map((n) => ({ id: `e2e-${n}`, text: `Dictation ${n}`, duration: "0:02", durationSeconds: 2, words: 2, createdAt: `2025-01-0${n}T10:00:00.000Z`, status: "success" }));
  const whole = JSON.stringify({ state: { onboardingCompleted: true, themeMode: "light", transcriptions: records, language: "German" }, version: 0 });
  process.stdout.write(whole.slice(0, whole.indexOf("\"e2e-3\"") + 12));' >"$work/damaged.json"
storage set quillo-store "$work/damaged.json"
kept_field() { python3 -c 'import json, sys; value = json.load(open(sys.argv[1])).get(sys.argv[2]); sys.stdout.write(value if isinstance(value, str) else json.dumps(value))' "$work/kept.json" "$1"; }
# pixel <png> <x> <y>: the colour there as rrggbb.
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 -format '%[hex:u.p{0,0}]' info: 2>/dev/null | cut -c1-6 | tr A-F a-f; }
dimmed() { [[ $(pixel "$1" 600 30) < c0c0c0 ]]; }
not_dimmed() { ! dimmed "$1"; }
start_all || fail "the program starts on a damaged blob"
sleep 1
main_png "$shots/e2e-settings-damaged-notice.png"
check "the main window shows the notice over the page (title bar #$(pixel "$shots/e2e-settings-damaged-notice.png" 600 30))" dimmed "$shots/e2e-settings-damaged-notice.png"
press_onboarding_box noticeOk
sleep 1
main_png "$work/after-ok.png"
check "OK closes the notice (title bar #$(pixel "$work/after-ok.png" 600 30))" not_dimmed "$work/after-ok.png"
stop_quillo
kept_key=$(storage keys quillo-store.unreadable. | head -n 1)
check "the damaged blob is kept aside (${kept_key:-none})" test -n "$kept_key"
storage get "$kept_key" >"$work/kept.json"
kept_field text >"$work/kept-text.txt"
check "the copy holds the damaged text as it was" cmp -s "$work/kept-text.txt" "$work/damaged.json"
check "the copy is marked as told, with the two whole history entries counted ($(kept_field told), $(kept_field salvagedRecords))" \
  test "$(kept_field told) $(kept_field salvagedRecords)" == "true 2"
storage get quillo-store >"$work/stored.json"
check "nothing was written over the damaged blob" cmp -s "$work/stored.json" "$work/damaged.json"
finish
