// In-memory hotkey service for unit tests: registrations are recorded, chords can be marked as
// held by another program, and tests press and release registered bindings.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/hotkeys.h"

namespace quillo::framework::testing {

class TestingHotkeys final : public HotkeyService {
 public:
  explicit TestingHotkeys(App& app) : app_(app) {}

  Status register_binding(const KeyChord& chord, HotkeyHandler handler) override;
  Status unregister_binding(const KeyChord& chord) override;

  // Without the service (the builder did not add it) every registration fails.
  void set_installed(bool installed);
  // Registering this chord fails as when another program holds it.
  void hold_elsewhere(const KeyChord& chord);

  bool is_registered(const KeyChord& chord) const;
  std::vector<KeyChord> registered() const;
  // "register Alt+X" and "unregister F6", in call order, failed calls included.
  std::vector<std::string> calls() const;
  void clear_calls();

  // Delivers a press on the calling thread (the test plays the event loop); false when the
  // chord is not registered.
  bool press(const KeyChord& chord);
  // Delivers a release on a thread of its own and waits for the handler to return.
  bool release(const KeyChord& chord);

 private:
  bool deliver(const KeyChord& chord, KeyState state);

  App& app_;
  mutable std::mutex mutex_;
  bool installed_ = true;
  std::vector<std::pair<KeyChord, HotkeyHandler>> registrations_;
  std::vector<KeyChord> held_elsewhere_;
  std::vector<std::string> calls_;
};

}  // namespace quillo::framework::testing
