/*
 * Builds the table rows that connect page command names to the shortcut functions. A row tells the
 * dispatcher to run on the event loop and to pass in the app and the shared ShortcutSlots; the
 * setter rows also decode a `hotkey` argument. The bodies only forward to the handlers and
 * registration functions, so the rules about slots and bindings live there.
 */
#include "shortcuts/shortcut_commands.h"

#include "shortcuts/handlers.h"
#include "shortcuts/registration.h"

namespace quillo::shortcuts {

commands::CommandRows shortcut_command_rows() {
  using namespace commands;
  using framework::App;
  // The body is a plain function pointer, so a lambda given here must capture nothing. The row's
  // closure holds a copy of the pointer and stays usable after this function returns.
  auto setter = [](std::string_view name, Status (*body)(App&, ShortcutSlots&, const HotkeyConfig&)) {
    return command(name, RunsOn::EventLoop, params(app(), state<ShortcutSlots>(), arg<HotkeyConfig>("hotkey")),
                   [body](App& app, ShortcutSlots& state, HotkeyConfig hotkey) { return body(app, state, hotkey); });
  };
  return {
      setter("set_toggle_shortcut", set_toggle_shortcut),
      setter("set_hold_record_shortcut", set_hold_record_shortcut),
      setter("set_notes_shortcut", set_notes_shortcut),
      setter("set_history_shortcut", set_history_shortcut),
      setter("set_polish_shortcut",
             [](App& app, ShortcutSlots& state, const HotkeyConfig& hotkey) {
               return set_overlay_event_shortcut(app, state.polish_shortcut, hotkey, kPolishMenuEvent);
             }),
      setter("set_paste_recent_shortcut", set_paste_recent_shortcut),
      setter("set_hide_for_hour_shortcut",
             [](App& app, ShortcutSlots& state, const HotkeyConfig& hotkey) {
               return set_overlay_event_shortcut(app, state.hide_for_hour_shortcut, hotkey, kHideForHourEvent);
             }),
      command("register_esc_cancel", RunsOn::EventLoop, params(app(), state<ShortcutSlots>()),
              [](App& app, ShortcutSlots& state) { return register_esc_cancel(app, state); }),
      command("unregister_esc_cancel", RunsOn::EventLoop, params(app(), state<ShortcutSlots>()),
              [](App& app, ShortcutSlots& state) { unregister_esc_cancel(app, state); }),
  };
}

}  // namespace quillo::shortcuts
