/*
 * Turns key chords into system-wide hotkeys and reports the press and the release of each. attach
 * makes a hidden window whose user data points to State, and it has to run before
 * register_binding, which fails without that window. Registration and removal go through
 * main_->call, because RegisterHotKey works for windows of the calling thread. A WM_HOTKEY leads
 * through State::procedure to on_press, which calls the handler and then starts a thread that
 * waits for the key to come up and calls the same handler again.
 */
#include "framework/win32/win32_hotkeys.h"

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "framework/win32/message_loop.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

constexpr wchar_t kHotkeyWindowClass[] = L"QuilloHotkeys";
constexpr auto kReleasePoll = std::chrono::milliseconds(10);

}  // namespace

// Letters and digits need no table, because their virtual-key codes equal the ASCII codes: "KeyQ"
// gives 'Q', 0x51, and "Digit7" gives '7', 0x37. The comparison is exact, so "keyq" is no match.
std::optional<VirtualChord> virtual_chord(const KeyChord& chord) {
  std::string_view code = chord.key_code;
  auto in_range = [](char c, char first, char last) { return c >= first && c <= last; };
  UINT key = 0;
  if (code.size() == 4 && code.starts_with("Key") && in_range(code[3], 'A', 'Z')) key = static_cast<UINT>(code[3]);
  else if (code.size() == 6 && code.starts_with("Digit") && in_range(code[5], '0', '9')) key = static_cast<UINT>(code[5]);
  else if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && in_range(code[1], '1', '9')) {
    // The first character is a digit from 1 to 9, so stoi has something to read. Turning the
    // number back into text rejects leftovers: "F1x" parses as 1, but "1" is not "1x". "F12" gives
    // VK_F1 + 11.
    int number = std::stoi(std::string(code.substr(1)));
    if (number >= 1 && number <= 24 && std::to_string(number) == code.substr(1)) key = VK_F1 + static_cast<UINT>(number - 1);
  } else {
    static const std::pair<std::string_view, UINT> kNamed[] = {
        {"Space", VK_SPACE},        {"Enter", VK_RETURN},          {"Escape", VK_ESCAPE},
        {"Tab", VK_TAB},            {"Backspace", VK_BACK},        {"Minus", VK_OEM_MINUS},
        {"Equal", VK_OEM_PLUS},     {"Quote", VK_OEM_7},           {"Comma", VK_OEM_COMMA},
        {"Period", VK_OEM_PERIOD},  {"Slash", VK_OEM_2},           {"Semicolon", VK_OEM_1},
        {"Backquote", VK_OEM_3},    {"Backslash", VK_OEM_5},       {"BracketLeft", VK_OEM_4},
        {"BracketRight", VK_OEM_6},
    };
    for (const auto& [name, vk] : kNamed)
      if (name == code) key = vk;
  }
  // No key has the virtual code 0, so 0 can stand for "no match" here.
  if (!key) return std::nullopt;
  UINT modifiers = 0;
  if (chord.modifiers & kChordCtrl) modifiers |= MOD_CONTROL;
  if (chord.modifiers & kChordAlt) modifiers |= MOD_ALT;
  if (chord.modifiers & kChordShift) modifiers |= MOD_SHIFT;
  if (chord.modifiers & kChordSuper) modifiers |= MOD_WIN;
  return VirtualChord{modifiers, key};
}

struct Win32Hotkeys::State {
  HWND window = nullptr;
  std::weak_ptr<App> app;
  // Copied on each press. The copies share one flag through `held`, so a release thread that
  // clears its copy's flag also clears that of the entry in the map.
  struct Registration {
    KeyChord chord;
    UINT key = 0;
    HotkeyHandler handler;
    // From the press until its release is delivered: a press meanwhile is the same press.
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
  };
  std::map<int, Registration> registrations;  // by RegisterHotKey's identifier
  // Counts up and is not reused, so a WM_HOTKEY still queued for a removed binding finds no entry
  // instead of a newer binding's.
  int next_id = 1;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null until attach has stored the pointer; the messages sent while the window is being
    // created therefore get the default handling.
    auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state && message == WM_HOTKEY) {
      state->on_press(static_cast<int>(wparam));
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  void on_press(int id) {
    auto found = registrations.find(id);
    if (found == registrations.end()) return;
    // A copy, because the handler may unregister its own chord, which erases the map entry while
    // the handler still runs.
    Registration pressed = found->second;
    // exchange returns the earlier value: true means that the release of the previous press is
    // still awaited, so this message is dropped.
    if (pressed.held->exchange(true)) return;
    auto owner = app.lock();
    if (owner) pressed.handler(*owner, pressed.chord, KeyState::Pressed);
    // The Released call comes on this thread, not on the event loop's. Bit 0x8000 means the key is
    // down now; the modifiers are not polled, so letting go of Ctrl first does not end the press.
    // The flag is cleared before the handler runs, so a new press counts even while that handler
    // is busy. The weak reference lets the app go away while a key is held.
    std::thread([owner = std::weak_ptr<App>(app), pressed = std::move(pressed)] {
      while (::GetAsyncKeyState(static_cast<int>(pressed.key)) & 0x8000) std::this_thread::sleep_for(kReleasePoll);
      pressed.held->store(false);
      if (auto alive = owner.lock()) pressed.handler(*alive, pressed.chord, KeyState::Released);
    }).detach();
  }

  std::optional<int> id_of(const KeyChord& chord) const {
    for (const auto& [id, registration] : registrations)
      if (registration.chord == chord) return id;
    return std::nullopt;
  }
};

Win32Hotkeys::Win32Hotkeys(std::shared_ptr<MainThread> main, bool installed)
    : main_(std::move(main)), installed_(installed), state_(std::make_shared<State>()) {}

// A window can be destroyed only by the thread that created it, hence the check.
Win32Hotkeys::~Win32Hotkeys() {
  if (main_->is_current()) detach();
}

// A second call replaces the app and keeps the window. A failure to make the window is not
// reported here; it shows when register_binding finds no window.
void Win32Hotkeys::attach(std::weak_ptr<App> app) {
  state_->app = std::move(app);
  if (state_->window) return;
  if (!register_window_class(kHotkeyWindowClass, State::procedure)) return;
  state_->window = create_message_window(kHotkeyWindowClass);
  if (state_->window) ::SetWindowLongPtrW(state_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state_.get()));
}

void Win32Hotkeys::detach() {
  if (!state_->window) return;
  // The chords go first, while the window handle that identifies them is still valid. Release
  // threads already running have their own copies and are not affected by the clearing.
  for (const auto& [id, registration] : state_->registrations) ::UnregisterHotKey(state_->window, id);
  state_->registrations.clear();
  ::DestroyWindow(state_->window);
  state_->window = nullptr;
}

Status Win32Hotkeys::register_binding(const KeyChord& chord, HotkeyHandler handler) {
  if (!installed_) return err(kHotkeyServiceMissing);
  // Captures the shared state rather than `this`, so the state lives as long as the call does.
  return main_->call<void>([state = state_, chord, handler = std::move(handler)]() mutable -> Status {
    if (!state->window) return err("the global-shortcut service is not listening");
    if (state->id_of(chord)) return err(hotkey_already_registered(chord));
    std::optional<VirtualChord> keys = virtual_chord(chord);
    if (!keys) return err("the shortcut " + chord_name(chord) + " has a key the system cannot register");
    int id = state->next_id++;
    // One press however long the keys are held: the release thread tells when it ends.
    if (!::RegisterHotKey(state->window, id, keys->modifiers | MOD_NOREPEAT, keys->key)) {
      DWORD code = ::GetLastError();
      // id_of has already ruled out an equal chord of this service.
      if (code == ERROR_HOTKEY_ALREADY_REGISTERED) return err(hotkey_held_elsewhere(chord));
      return err(system_error("the system refused the shortcut " + chord_name(chord), code));
    }
    state->registrations[id] = State::Registration{chord, keys->key, std::move(handler)};
    return {};
  });
}

Status Win32Hotkeys::unregister_binding(const KeyChord& chord) {
  if (!installed_) return err(kHotkeyServiceMissing);
  // The system knows the hotkey by the window and identifier it was registered with. If the chord
  // is held down at this moment, its release is still delivered from the thread's copy.
  return main_->call<void>([state = state_, chord]() -> Status {
    std::optional<int> id = state->id_of(chord);
    if (!id) return err(hotkey_not_registered(chord));
    ::UnregisterHotKey(state->window, *id);
    state->registrations.erase(*id);
    return {};
  });
}

}  // namespace quillo::framework::win32
