/*
 * Turns key chords into X11 key grabs and calls a chord's handler when its key goes down and comes
 * up. Registering translates the chord to a Grab, takes it from the X server with each lock-key
 * combination and records it in registrations. A GDK filter on the root window then matches
 * presses against registrations and moves each pressed key through held, which removes repeats and
 * ties the release to the handler that got the press. attach must have run on an X11 display
 * before anything can be registered.
 */
#include "framework/gtk/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's, not ours

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace quillo::framework::gtk {

namespace {

// The key the US layout puts on each physical key; the server's keymap turns it into the code.
KeySym key_symbol(std::string_view code) {
  auto in_range = [](char c, char first, char last) { return c >= first && c <= last; };
  // The letter symbols are consecutive, so "KeyC" gives XK_a + 2, which is XK_c. The exact length
  // keeps longer names that start with "Key" out.
  if (code.size() == 4 && code.starts_with("Key") && in_range(code[3], 'A', 'Z')) return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && in_range(code[5], '0', '9')) return XK_0 + (code[5] - '0');
  static const std::map<std::string_view, KeySym> kNamed{
      {"F1", XK_F1},         {"F2", XK_F2},           {"F3", XK_F3},
      {"F4", XK_F4},         {"F5", XK_F5},           {"F6", XK_F6},
      {"F7", XK_F7},         {"F8", XK_F8},           {"F9", XK_F9},
      {"F10", XK_F10},       {"F11", XK_F11},         {"F12", XK_F12},
      {"Space", XK_space},   {"Enter", XK_Return},    {"Escape", XK_Escape},
      {"Minus", XK_minus},   {"Equal", XK_equal},     {"Quote", XK_apostrophe},
      {"Comma", XK_comma},   {"Period", XK_period},   {"Slash", XK_slash},
      {"Semicolon", XK_semicolon}, {"Backquote", XK_grave}, {"Backslash", XK_backslash},
      {"BracketLeft", XK_bracketleft}, {"BracketRight", XK_bracketright},
  };
  auto found = kNamed.find(code);
  return found == kNamed.end() ? NoSymbol : found->second;
}

// The state bits that tell shortcuts apart. Masking an event with them drops the lock keys and
// mouse buttons that X reports in the same field.
constexpr unsigned kModifierMask = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

unsigned modifier_mask(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kChordCtrl) mask |= ControlMask;
  if (modifiers & kChordAlt) mask |= Mod1Mask;
  if (modifiers & kChordShift) mask |= ShiftMask;
  if (modifiers & kChordSuper) mask |= Mod4Mask;
  return mask;
}

// Caps Lock and Num Lock must not stop a shortcut, so each one is grabbed with all four of
// their combinations.
constexpr unsigned kLockCombinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// The key of the registrations map, hence the ordering. The mask holds no lock bits; they are
// added only when talking to the server.
struct Grab {
  KeyCode code = 0;
  unsigned mask = 0;
  friend auto operator<=>(const Grab&, const Grab&) = default;
};

}  // namespace

struct X11Hotkeys::State {
  GdkDisplay* display = nullptr;
  Display* xdisplay = nullptr;
  ::Window root = 0;
  GdkWindow* root_window = nullptr;
  std::weak_ptr<App> app;
  struct Registration {
    KeyChord chord;
    HotkeyHandler handler;
  };
  std::map<Grab, Registration> registrations;
  // Keys whose press was delivered and whose release has not come yet. A held key repeats its
  // press; those repeats are swallowed, and the release goes to the handler of the press.
  std::map<KeyCode, Registration> held;

  std::optional<Grab> grab_for(const KeyChord& chord) const {
    KeySym symbol = key_symbol(chord.key_code);
    // XKeysymToKeycode gives 0 when no key carries the symbol, and 0 is not a valid key code, so
    // it can stand for both failures.
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(xdisplay, symbol);
    if (!code) return std::nullopt;
    return Grab{code, modifier_mask(chord.modifiers)};
  }

  // Gives the X error of the grabs (0 when all four took).
  int grab(const Grab& g) {
    // Without the trap GDK's error handler would end the program when a grab is refused.
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : kLockCombinations) XGrabKey(xdisplay, g.code, g.mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    int error = gdk_x11_display_error_trap_pop(display);  // waits for the server's answers
    // An ungrab affects only this client's own grabs, so releasing all four is harmless for those
    // that did not take.
    if (error) ungrab(g);  // the combinations that did take
    return error;
  }

  void ungrab(const Grab& g) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : kLockCombinations) XUngrabKey(xdisplay, g.code, g.mask | lock, root);
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  GdkFilterReturn on_event(XEvent* event) {
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    auto code = static_cast<KeyCode>(key.keycode);
    auto owner = app.lock();
    if (event->type == KeyPress) {
      // With Num Lock on, Ctrl arrives as 4 | 16 = 20; the mask brings it back to 4, the value the
      // chord was registered with.
      auto found = registrations.find(Grab{code, key.state & kModifierMask});
      // A key still held after its chord was unregistered, or after its modifiers changed, goes on
      // repeating; those presses are swallowed until the release.
      if (found == registrations.end()) return held.contains(code) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
      if (!held.emplace(code, found->second).second) return GDK_FILTER_REMOVE;  // a repeat
      // A copy, because the handler may unregister its own chord and so erase the entry that
      // `found` points to.
      Registration pressed = found->second;
      if (owner) pressed.handler(*owner, pressed.chord, KeyState::Pressed);
      return GDK_FILTER_REMOVE;
    }
    // Looked up by key code alone, since the user may let go of Ctrl before the key itself. The
    // entry in held is a copy, so the release is delivered even if the chord has been unregistered
    // meanwhile.
    auto found = held.find(code);
    if (found == held.end()) return GDK_FILTER_CONTINUE;
    Registration released = std::move(found->second);
    held.erase(found);
    if (owner) {
      // The release handler runs on a thread of its own, unlike the press handler, which runs
      // inside the filter. The thread holds a strong reference, so the app lives until the handler
      // returns.
      std::thread([owner, released = std::move(released)] {
        released.handler(*owner, released.chord, KeyState::Released);
      }).detach();
    }
    return GDK_FILTER_REMOVE;
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    return static_cast<State*>(data)->on_event(static_cast<XEvent*>(xevent));
  }
};

X11Hotkeys::X11Hotkeys(std::shared_ptr<MainThread> main, bool installed)
    : main_(std::move(main)), installed_(installed) {}

X11Hotkeys::~X11Hotkeys() { detach(); }

void X11Hotkeys::attach(std::weak_ptr<App> app) {
  GdkDisplay* display = gdk_display_get_default();
  // A second attach, or a display that is not X11, leaves state_ as it was; while it is null,
  // register_binding reports that an X11 display is needed.
  if (!installed_ || state_ || !display || !GDK_IS_X11_DISPLAY(display)) return;
  state_ = std::make_unique<State>();
  state_->display = display;
  state_->xdisplay = GDK_DISPLAY_XDISPLAY(display);
  state_->root_window = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  state_->root = GDK_WINDOW_XID(state_->root_window);
  state_->app = std::move(app);
  // A held key then repeats only its press, with no release between the repeats.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(state_->xdisplay, True, &supported);
  gdk_window_add_filter(state_->root_window, &State::filter, state_.get());
}

void X11Hotkeys::detach() {
  if (!state_) return;
  // The filter holds a raw pointer to the state, so it goes before the state is destroyed. The
  // null check above lets the destructor call detach again after an explicit call.
  gdk_window_remove_filter(state_->root_window, &State::filter, state_.get());
  for (const auto& [grab, _] : state_->registrations) state_->ungrab(grab);
  state_.reset();
}

Status X11Hotkeys::register_binding(const KeyChord& chord, HotkeyHandler handler) {
  return main_->call<void>([this, chord, handler = std::move(handler)]() mutable -> Status {
    if (!installed_) return err(kHotkeyServiceMissing);
    if (!state_) return err("global shortcuts need an X11 display");
    auto grab = state_->grab_for(chord);
    if (!grab) return err("the key " + key_display_name(chord.key_code) + " is not on this keyboard");
    // This must be checked here: the server reports BadAccess only for another client's grab, and
    // lets this program grab its own combination again.
    if (state_->registrations.contains(*grab)) return err(hotkey_already_registered(chord));
    if (int error = state_->grab(*grab)) {
      if (error == BadAccess) return err(hotkey_held_elsewhere(chord));
      char text[256] = {};
      XGetErrorText(state_->xdisplay, error, text, sizeof text);
      return err("the X server refused the shortcut " + chord_name(chord) + ": " + text);
    }
    // Recorded only after all four grabs took, so a failed registration leaves no entry behind.
    state_->registrations.emplace(*grab, State::Registration{chord, std::move(handler)});
    return {};
  });
}

Status X11Hotkeys::unregister_binding(const KeyChord& chord) {
  return main_->call<void>([this, chord]() -> Status {
    if (!installed_) return err(kHotkeyServiceMissing);
    // Without a state nothing can have been registered, so that case ends in the same "not
    // registered" error.
    auto grab = state_ ? state_->grab_for(chord) : std::nullopt;
    if (!grab || !state_->registrations.erase(*grab)) return err(hotkey_not_registered(chord));
    state_->ungrab(*grab);
    return {};
  });
}

}  // namespace quillo::framework::gtk
