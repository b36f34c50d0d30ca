/*
 * Checks that the program's state is built from separately locked fields, so that a holder failing
 * in one leaves the rest usable, and that each part can be found by type in the state store. A
 * read of a guarded field answers with an optional, which is empty once its lock is broken. The
 * field helper turns differently typed members into uniform Field entries, so one loop can break
 * each listed field and look at the others.
 */
#include "program/app_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "framework/state_store.h"

namespace quillo::program {
namespace {

// Each field by name: how to break its lock, and whether it still answers.
struct Field {
  const char* name;
  std::function<void(AppState&)> break_lock;
  std::function<bool(AppState&)> answers;
};

// Reaches a guarded member in two steps, first the part within AppState and then the member within
// that part. The value type T disappears inside the two functions, which lets fields of different
// types share one array.
template <class Part, class T>
Field field(const char* name, Part AppState::*part, Guarded<T> Part::*member) {
  // The member pointers are captured by value because the functions are called after field has
  // returned.
  auto guarded = [part, member](AppState& state) -> Guarded<T>& { return state.*part.*member; };
  return {name,
          [guarded](AppState& state) {
            // A holder that fails while holding the lock, as a panicking command would.
            try {
              // The exception leaves with() while the lock is held, and that is what breaks it. It
              // is caught here so that the test can go on to look at the state.
              guarded(state).with([](T&) { throw std::runtime_error("holder failed"); });
            } catch (const std::runtime_error&) {
            }
          },
          [guarded](AppState& state) { return guarded(state).read().has_value(); }};
}

TEST(AppState, ABrokenFieldLeavesEveryOtherFieldWorking) {
  using shortcuts::ShortcutSlots;
  // The list is kept by hand: a guarded field that is not added here is not covered by the test.
  const Field fields[] = {
      field("recent_transcription", &AppState::insertion, &insertion::InsertionState::recent_transcription),
      field("muted_audio_sessions", &AppState::other_audio, &audio::OtherAudioState::muted_audio_sessions),
      field("overlay_layout", &AppState::overlay, &overlay::OverlayState::overlay_layout),
      field("toggle_shortcut", &AppState::shortcuts, &ShortcutSlots::toggle_shortcut),
      field("esc_cancel_shortcut", &AppState::shortcuts, &ShortcutSlots::esc_cancel_shortcut),
      field("hold_record_shortcut", &AppState::shortcuts, &ShortcutSlots::hold_record_shortcut),
      field("notes_shortcut", &AppState::shortcuts, &ShortcutSlots::notes_shortcut),
      field("history_shortcut", &AppState::shortcuts, &ShortcutSlots::history_shortcut),
      field("polish_shortcut", &AppState::shortcuts, &ShortcutSlots::polish_shortcut),
      field("paste_recent_shortcut", &AppState::shortcuts, &ShortcutSlots::paste_recent_shortcut),
      field("hide_for_hour_shortcut", &AppState::shortcuts, &ShortcutSlots::hide_for_hour_shortcut),
      field("last_foreground_window", &AppState::foreground, &platform::ForegroundMemory::last_foreground_window),
      field("show_main_in_taskbar", &AppState::shell, &shell::ShellState::show_main_in_taskbar),
  };
  for (const Field& broken : fields) {
    // A fresh state for each round, so that exactly one lock is broken at a time. With 13 fields
    // this makes 169 checks.
    AppState state;
    broken.break_lock(state);
    for (const Field& other : fields) {
      // Both references point into the same array, so equal addresses mean the same field.
      bool is_broken = &other == &broken;
      EXPECT_EQ(other.answers(state), !is_broken) << "after breaking " << broken.name << ": " << other.name;
    }
  }
}

TEST(AppState, StartsWithItsInitialValues) {
  AppState state;
  // There are two layers here: the outer optional says that the lock works, the inner one that no
  // transcription is recorded yet. A plain nullopt would mean a broken lock instead.
  EXPECT_EQ(state.insertion.recent_transcription.read(), std::make_optional(std::optional<std::string>{}));
  EXPECT_EQ(state.other_audio.muted_audio_sessions.read()->size(), 0u);
  EXPECT_EQ(state.shortcuts.toggle_shortcut.read(), shortcuts::kInitialToggleShortcut);
  EXPECT_EQ(state.foreground.last_foreground_window.read(),
            std::make_optional(std::optional<platform::NativeWindowHandle>{}));
  EXPECT_EQ(state.shell.show_main_in_taskbar.read(), true);
}

TEST(Guarded, BreakingOneFieldLeavesTheOthersAlone) {
  AppState state;
  // Breaks the lock directly, without a throwing holder as in the test above.
  state.other_audio.muted_audio_sessions.break_lock();
  EXPECT_EQ(state.other_audio.muted_audio_sessions.read(), std::nullopt);
  EXPECT_EQ(state.shortcuts.toggle_shortcut.read(), shortcuts::kInitialToggleShortcut);
  EXPECT_TRUE(state.overlay.overlay_layout.read().has_value());
  EXPECT_EQ(state.shell.show_main_in_taskbar.read(), true);
  // Wrapped in make_optional so that the expected value is a successful read of a default binding,
  // not a failed read.
  EXPECT_EQ(state.shortcuts.hold_record_shortcut.read(), std::make_optional(shortcuts::OptionalBinding{}));
}

// A subsystem asks for its own part by type and must find the very part the state holds.
TEST(ManageAppState, EveryPartIsManagedAsThePartOfTheOneState) {
  framework::StateStore store;
  auto state = std::make_shared<AppState>();
  manage_app_state(store, state);
  // Comparing addresses rather than contents shows that the store hands out the part itself. A
  // copy would hold equal values at first but miss later changes.
  EXPECT_EQ(store.try_get<insertion::InsertionState>().get(), &state->insertion);
  EXPECT_EQ(store.try_get<audio::OtherAudioState>().get(), &state->other_audio);
  EXPECT_EQ(store.try_get<overlay::OverlayState>().get(), &state->overlay);
  EXPECT_EQ(store.try_get<shortcuts::ShortcutSlots>().get(), &state->shortcuts);
  EXPECT_EQ(store.try_get<platform::ForegroundMemory>().get(), &state->foreground);
  EXPECT_EQ(store.try_get<shell::ShellState>().get(), &state->shell);

  // The parts keep the whole state alive.
  std::weak_ptr<AppState> held = state;
  // The weak pointer does not own the state, so after this reset only the pointers in the store
  // can keep it alive.
  state.reset();
  EXPECT_FALSE(held.expired());
}

}  // namespace
}  // namespace quillo::program
