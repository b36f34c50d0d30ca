// The system-wide hotkey service: a registered binding is taken from every other application
// and its handler hears each press and each release.
//
// Threads: register and unregister run on the event-loop thread (a backend carries calls from
// other threads there). A press is delivered on the event-loop thread; the release of that
// press on a short-lived thread of the service's own. Holding the keys down gives one press.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillo::framework {

class App;

enum ChordModifier : std::uint8_t {
  kChordCtrl = 1 << 0,
  kChordAlt = 1 << 1,
  kChordShift = 1 << 2,
  kChordSuper = 1 << 3,
};

// A key chord as the service grabs it: modifier flags and one key, named by its keyboard event
// code ("KeyA", "Digit4", "F6", "Space", "BracketLeft").
struct KeyChord {
  std::uint8_t modifiers = 0;
  std::string key_code;

  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The key as a chord's name shows it: the letter or digit of a "Key"/"Digit" code, else the code.
inline std::string key_display_name(std::string_view key_code) {
  if (key_code.starts_with("Key") || key_code.starts_with("Digit")) return std::string(key_code.substr(key_code.size() - 1));
  return std::string(key_code);
}

// "Ctrl+Alt+Shift+Super+X": modifiers in this order, then the key, joined by "+".
inline std::string chord_name(const KeyChord& chord) {
  std::string name;
  auto add = [&](ChordModifier modifier, const char* text) {
    if (chord.modifiers & modifier) name.append(text).append("+");
  };
  add(kChordCtrl, "Ctrl");
  add(kChordAlt, "Alt");
  add(kChordShift, "Shift");
  add(kChordSuper, "Super");
  return name + key_display_name(chord.key_code);
}

enum class KeyState { Pressed, Released };

using HotkeyHandler = std::function<void(App&, const KeyChord&, KeyState)>;

class HotkeyService {
 public:
  virtual ~HotkeyService() = default;

  // Fails when this program already registered the chord, when another program holds it, or
  // when the system refuses it; nothing is registered then.
  virtual Status register_binding(const KeyChord& chord, HotkeyHandler handler) = 0;
  // Fails when the chord is not registered by this program.
  virtual Status unregister_binding(const KeyChord& chord) = 0;
};

// The service's error texts, shared by the backends.
inline std::string hotkey_already_registered(const KeyChord& chord) {
  return "the shortcut " + chord_name(chord) + " is already registered";
}
inline std::string hotkey_held_elsewhere(const KeyChord& chord) {
  return "the shortcut " + chord_name(chord) + " is already in use by another program";
}
inline std::string hotkey_not_registered(const KeyChord& chord) {
  return "the shortcut " + chord_name(chord) + " is not registered";
}
inline constexpr const char* kHotkeyServiceMissing = "the global-shortcut service is not installed";

}  // namespace quillo::framework
