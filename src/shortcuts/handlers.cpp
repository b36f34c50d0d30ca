/*
 * Turns presses and releases of registered shortcuts into emitted events, a toggle of the notes
 * window or a started paste thread. The handlers check the key state themselves, so registering
 * one takes no choice between press and release. Two factories return handlers with an event or
 * action name built in, which lets one body serve several shortcuts. Results of emitting are
 * dropped, since a handler returns nothing.
 */
#include "shortcuts/handlers.h"

#include "insertion/recent_transcription.h"
#include "notes_desktop/notes_window.h"

namespace quillo::shortcuts {

namespace {

void emit_without_payload(framework::App& app, const std::string& event) { (void)app.emit(event, nullptr); }

}  // namespace

void on_toggle_pressed(framework::App& app, const framework::KeyChord&, KeyState state) {
  if (state == KeyState::Pressed) emit_without_payload(app, kToggleEvent);
}

// The name is moved into the returned lambda, so the handler owns its text and may outlive the
// caller's string.
framework::HotkeyHandler emit_event_on_press(std::string event) {
  return [event = std::move(event)](framework::App& app, const framework::KeyChord&, KeyState state) {
    if (state == KeyState::Pressed) emit_without_payload(app, event);
  };
}

void on_esc_cancel_pressed(framework::App& app, const framework::KeyChord&, KeyState state) {
  if (state == KeyState::Pressed) emit_without_payload(app, kCancelEvent);
}

void on_hold_record_key(framework::App& app, const framework::KeyChord&, KeyState state) {
  // The one handler here that uses both states, so a single registration covers the start and the
  // stop.
  emit_without_payload(app, state == KeyState::Pressed ? kRecordStartEvent : kRecordStopEvent);
}

framework::HotkeyHandler emit_action_on_press(std::string action) {
  return [action = std::move(action)](framework::App& app, const framework::KeyChord&, KeyState state) {
    if (state == KeyState::Pressed) (void)app.emit(kActionEvent, framework::Json{{"action", action}});
  };
}

void on_notes_pressed(framework::App& app, const framework::KeyChord&, KeyState state) {
  if (state == KeyState::Pressed) (void)notes_desktop::toggle_notes_window(app);
}

void on_paste_recent_released(framework::App& app, const framework::KeyChord&, KeyState state) {
  // Not waited for; a thread the system refuses ends the program.
  if (state == KeyState::Released) insertion::start_paste_recent_thread(app.shared_from_this());
}

}  // namespace quillo::shortcuts
