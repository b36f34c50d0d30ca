// The hotkey service on X11: passive key grabs on the root window, so the keys reach this
// program whichever window has the focus.
#pragma once

#include <memory>

#include "framework/main_thread.h"
#include "framework/hotkeys.h"

namespace quillo::framework::gtk {

class X11Hotkeys final : public HotkeyService {
 public:
  // Without `installed` (the builder did not add the service) every registration fails.
  X11Hotkeys(std::shared_ptr<MainThread> main, bool installed);
  ~X11Hotkeys() override;

  // Main thread, after GTK is initialised: starts listening on the default display. Handlers
  // get the app; the service keeps only a weak reference to it.
  void attach(std::weak_ptr<App> app);
  // Main thread: drops every grab and stops listening.
  void detach();

  Status register_binding(const KeyChord& chord, HotkeyHandler handler) override;
  Status unregister_binding(const KeyChord& chord) override;

 private:
  struct State;
  std::shared_ptr<MainThread> main_;
  bool installed_;
  std::unique_ptr<State> state_;  // main thread only
};

}  // namespace quillo::framework::gtk
