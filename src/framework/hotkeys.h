// The system-wide hotkey service: a registered binding is taken from every other application
// and its handler hears each press and each release.
//
// Threads: register and unregister run on the event-loop thread (a backend carries calls from
// other threads there). A press is delivered on the event-loop thread; the release of that
// press on a short-lived thread of the service's own. Holding the keys down gives one press.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "shortcuts/binding.h"

namespace quillo::framework {

class App;

using shortcuts::ShortcutBinding;

enum class KeyState { Pressed, Released };

using HotkeyHandler = std::function<void(App&, const ShortcutBinding&, KeyState)>;

class HotkeyService {
 public:
  virtual ~HotkeyService() = default;

  // Fails when this program already registered the binding, when another program holds it, or
  // when the system refuses it; nothing is registered then.
  virtual Status register_binding(const ShortcutBinding& binding, HotkeyHandler handler) = 0;
  // Fails when the binding is not registered by this program.
  virtual Status unregister_binding(const ShortcutBinding& binding) = 0;
};

// The service's error texts, shared by the backends.
inline std::string hotkey_already_registered(const ShortcutBinding& binding) {
  return "the shortcut " + shortcuts::binding_name(binding) + " is already registered";
}
inline std::string hotkey_held_elsewhere(const ShortcutBinding& binding) {
  return "the shortcut " + shortcuts::binding_name(binding) + " is already in use by another program";
}
inline std::string hotkey_not_registered(const ShortcutBinding& binding) {
  return "the shortcut " + shortcuts::binding_name(binding) + " is not registered";
}
inline constexpr const char* kHotkeyServiceMissing = "the global-shortcut service is not installed";

}  // namespace quillo::framework
