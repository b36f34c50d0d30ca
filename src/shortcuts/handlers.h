// What a press or a release of a registered shortcut does. Handlers run on the event-loop thread
// for a press and on the hotkey service's own thread for a release, so they only emit, toggle
// the notes window (press only) or start a thread; none touches a slot or the service.
#pragma once

#include <string>

#include "framework/framework.h"

namespace quillo::shortcuts {

using framework::KeyState;

inline constexpr const char* kToggleEvent = "overlay:toggle";
inline constexpr const char* kCancelEvent = "overlay:cancel";
inline constexpr const char* kRecordStartEvent = "overlay:record-start";
inline constexpr const char* kRecordStopEvent = "overlay:record-stop";
inline constexpr const char* kActionEvent = "overlay:action";
inline constexpr const char* kPolishMenuEvent = "overlay:open-polish-menu";
inline constexpr const char* kHideForHourEvent = "overlay:hide-for-hour";
inline constexpr const char* kOpenHistoryAction = "open-history";

// Press: "overlay:toggle".
void on_toggle_pressed(framework::App& app, const framework::KeyChord&, KeyState state);
// Press: the event, without payload.
framework::HotkeyHandler emit_event_on_press(std::string event);
// Press: "overlay:cancel".
void on_esc_cancel_pressed(framework::App& app, const framework::KeyChord&, KeyState state);
// Press: "overlay:record-start"; release: "overlay:record-stop".
void on_hold_record_key(framework::App& app, const framework::KeyChord&, KeyState state);
// Press: "overlay:action" {action}.
framework::HotkeyHandler emit_action_on_press(std::string action);
// Press: shows the notes window, or hides it when it is visible.
void on_notes_pressed(framework::App& app, const framework::KeyChord&, KeyState state);
// Release: pastes the recent transcription again, from a thread of its own.
void on_paste_recent_released(framework::App& app, const framework::KeyChord&, KeyState state);

}  // namespace quillo::shortcuts
