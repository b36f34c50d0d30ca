// In-memory hotkey service for unit tests: registrations are recorded, bindings can be marked as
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

  Status register_binding(const ShortcutBinding& binding, HotkeyHandler handler) override;
  Status unregister_binding(const ShortcutBinding& binding) override;

  // Without the service (the builder did not add it) every registration fails.
  void set_installed(bool installed);
  // Registering this binding fails as when another program holds it.
  void hold_elsewhere(const ShortcutBinding& binding);

  bool is_registered(const ShortcutBinding& binding) const;
  std::vector<ShortcutBinding> registered() const;
  // "register Alt+X" and "unregister F6", in call order, failed calls included.
  std::vector<std::string> calls() const;
  void clear_calls();

  // Delivers a press on the calling thread (the test plays the event loop); false when the
  // binding is not registered.
  bool press(const ShortcutBinding& binding);
  // Delivers a release on a thread of its own and waits for the handler to return.
  bool release(const ShortcutBinding& binding);

 private:
  bool deliver(const ShortcutBinding& binding, KeyState state);

  App& app_;
  mutable std::mutex mutex_;
  bool installed_ = true;
  std::vector<std::pair<ShortcutBinding, HotkeyHandler>> registrations_;
  std::vector<ShortcutBinding> held_elsewhere_;
  std::vector<std::string> calls_;
};

}  // namespace quillo::framework::testing
