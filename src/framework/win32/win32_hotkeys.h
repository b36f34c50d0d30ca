// The hotkey service on Win32: RegisterHotKey for the press (the system takes the chord from
// every other program), and for the release, which RegisterHotKey does not report, the key's
// state polled on a short-lived thread until the key is up.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>

#include "framework/hotkeys.h"
#include "framework/main_thread.h"

namespace quillo::framework::win32 {

// The virtual key and the MOD_ flags of a chord; none for a key this service does not know.
struct VirtualChord {
  UINT modifiers = 0;
  UINT key = 0;
};
std::optional<VirtualChord> virtual_chord(const KeyChord& chord);

class Win32Hotkeys final : public HotkeyService {
 public:
  // Without `installed` (the builder did not add the service) every registration fails.
  Win32Hotkeys(std::shared_ptr<MainThread> main, bool installed);
  ~Win32Hotkeys() override;

  // Event-loop thread: starts listening (a message-only window of that thread). Handlers get
  // the app; the service keeps only a weak reference to it.
  void attach(std::weak_ptr<App> app);
  // Event-loop thread: gives every chord back to the system and stops listening.
  void detach();

  Status register_binding(const KeyChord& chord, HotkeyHandler handler) override;
  Status unregister_binding(const KeyChord& chord) override;

 private:
  struct State;
  std::shared_ptr<MainThread> main_;
  bool installed_;
  std::shared_ptr<State> state_;  // event-loop thread, but the release threads' flags
};

}  // namespace quillo::framework::win32
