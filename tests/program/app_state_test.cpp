#include "program/app_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace quillo::program {
namespace {

// Each field by name: how to break its lock, and whether it still answers.
struct Field {
  const char* name;
  std::function<void(AppState&)> break_lock;
  std::function<bool(AppState&)> answers;
};

template <class T>
Field field(const char* name, Guarded<T> AppState::*member) {
  return {name,
          [member](AppState& state) {
            // A holder that fails while holding the lock, as a panicking command would.
            try {
              (state.*member).with([](T&) { throw std::runtime_error("holder failed"); });
            } catch (const std::runtime_error&) {
            }
          },
          [member](AppState& state) { return (state.*member).read().has_value(); }};
}

TEST(AppState, ABrokenFieldLeavesEveryOtherFieldWorking) {
  const Field fields[] = {
      field("recent_transcription", &AppState::recent_transcription),
      field("muted_audio_sessions", &AppState::muted_audio_sessions),
      field("overlay_layout", &AppState::overlay_layout),
      field("toggle_shortcut", &AppState::toggle_shortcut),
      field("esc_cancel_shortcut", &AppState::esc_cancel_shortcut),
      field("hold_record_shortcut", &AppState::hold_record_shortcut),
      field("notes_shortcut", &AppState::notes_shortcut),
      field("history_shortcut", &AppState::history_shortcut),
      field("polish_shortcut", &AppState::polish_shortcut),
      field("paste_recent_shortcut", &AppState::paste_recent_shortcut),
      field("hide_for_hour_shortcut", &AppState::hide_for_hour_shortcut),
      field("last_foreground_window", &AppState::last_foreground_window),
      field("show_main_in_taskbar", &AppState::show_main_in_taskbar),
  };
  for (const Field& broken : fields) {
    AppState state;
    broken.break_lock(state);
    for (const Field& other : fields) {
      bool is_broken = &other == &broken;
      EXPECT_EQ(other.answers(state), !is_broken) << "after breaking " << broken.name << ": " << other.name;
    }
  }
}

TEST(AppState, StartsWithItsInitialValues) {
  AppState state;
  EXPECT_EQ(state.recent_transcription.read(), std::make_optional(std::optional<std::string>{}));
  EXPECT_EQ(state.muted_audio_sessions.read()->size(), 0u);
  EXPECT_EQ(state.toggle_shortcut.read(), kInitialToggleShortcut);
  EXPECT_EQ(state.last_foreground_window.read(), std::make_optional(std::optional<platform::NativeWindowHandle>{}));
  EXPECT_EQ(state.show_main_in_taskbar.read(), true);
}

TEST(Guarded, BreakingOneFieldLeavesTheOthersAlone) {
  program::AppState state;
  state.muted_audio_sessions.break_lock();
  EXPECT_EQ(state.muted_audio_sessions.read(), std::nullopt);
  EXPECT_EQ(state.toggle_shortcut.read(), program::kInitialToggleShortcut);
  EXPECT_TRUE(state.overlay_layout.read().has_value());
  EXPECT_EQ(state.show_main_in_taskbar.read(), true);
  EXPECT_EQ(state.hold_record_shortcut.read(), std::make_optional(program::OptionalBinding{}));
}

}  // namespace
}  // namespace quillo::program
