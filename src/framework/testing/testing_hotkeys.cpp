/*
 * Plays the system's hotkey registry from a list of chord and handler pairs. Registering and
 * unregistering log the attempt first and then check it, so refused calls show up in calls() too.
 * press and release both go through deliver, which looks the handler up under the mutex and calls
 * it after letting go.
 */
#include "framework/testing/testing_hotkeys.h"

#include <algorithm>
#include <thread>

namespace quillo::framework::testing {

Status TestingHotkeys::register_binding(const KeyChord& chord, HotkeyHandler handler) {
  std::lock_guard lock(mutex_);
  calls_.push_back("register " + chord_name(chord));
  if (!installed_) return err(kHotkeyServiceMissing);
  // Checked ahead of the duplicate search, so a chord marked as held gives this error even if it
  // is already registered.
  if (std::ranges::count(held_elsewhere_, chord)) return err(hotkey_held_elsewhere(chord));
  for (const auto& [registered, _] : registrations_)
    if (registered == chord) return err(hotkey_already_registered(chord));
  registrations_.emplace_back(chord, std::move(handler));
  return {};
}

Status TestingHotkeys::unregister_binding(const KeyChord& chord) {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister " + chord_name(chord));
  if (!installed_) return err(kHotkeyServiceMissing);
  auto found = std::ranges::find(registrations_, chord, &std::pair<KeyChord, HotkeyHandler>::first);
  if (found == registrations_.end()) return err(hotkey_not_registered(chord));
  registrations_.erase(found);
  return {};
}

void TestingHotkeys::set_installed(bool installed) {
  std::lock_guard lock(mutex_);
  installed_ = installed;
}

// Affects later registrations only; a binding made earlier stays and can still be pressed.
void TestingHotkeys::hold_elsewhere(const KeyChord& chord) {
  std::lock_guard lock(mutex_);
  held_elsewhere_.push_back(chord);
}

bool TestingHotkeys::is_registered(const KeyChord& chord) const {
  std::lock_guard lock(mutex_);
  return std::ranges::count(registrations_, chord, &std::pair<KeyChord, HotkeyHandler>::first) > 0;
}

// Chords come in the order they were registered.
std::vector<KeyChord> TestingHotkeys::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<KeyChord> chords;
  for (const auto& [chord, _] : registrations_) chords.push_back(chord);
  return chords;
}

std::vector<std::string> TestingHotkeys::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestingHotkeys::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

bool TestingHotkeys::deliver(const KeyChord& chord, KeyState state) {
  HotkeyHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = std::ranges::find(registrations_, chord, &std::pair<KeyChord, HotkeyHandler>::first);
    if (found == registrations_.end()) return false;
    // Copied so that the handler can unregister its own chord or register others: the mutex is
    // free by then, and the running function outlives its list entry.
    handler = found->second;
  }
  if (state == KeyState::Pressed) {
    handler(app_, chord, state);
  } else {
    // Capturing by reference is sound because join keeps this frame alive until the handler
    // returns. A caller holding a lock that the handler needs would wait forever.
    std::thread([&] { handler(app_, chord, state); }).join();
  }
  return true;
}

bool TestingHotkeys::press(const KeyChord& chord) { return deliver(chord, KeyState::Pressed); }
bool TestingHotkeys::release(const KeyChord& chord) { return deliver(chord, KeyState::Released); }

}  // namespace quillo::framework::testing
