/*
 * Picks a destination for the text and tries the delivery routes in turn. The notes window is
 * checked first and ends the flow; otherwise a target window is chosen, activated under the shared
 * lock and given time to take the focus. Direct insert is tried next, then typing or a clipboard
 * paste depending on the window's class, with typing again as the last resort. The paste-only
 * command takes the same lock but skips target selection and activation.
 */
#include "insertion/insertion_flow.h"

#include <optional>

#include "core/debug_log.h"
#include "insertion/clipboard_paste.h"
#include "insertion/direct_insert.h"
#include "insertion/terminal_input.h"
#include "platform/program_windows.h"

namespace quillo::insertion {

namespace {

std::string handle_text(NativeWindowHandle handle) { return std::to_string(handle); }

std::string optional_handle_text(std::optional<NativeWindowHandle> handle) {
  return handle ? "Some(" + handle_text(*handle) + ")" : "None";
}

// The notes window is the destination only when it exists, is shown and has the focus; a
// failed query counts as no.
bool notes_window_takes_text(framework::App& app) {
  auto notes = app.get_window("notes");
  if (!notes) return false;
  auto visible = notes->is_visible();
  if (!visible || !*visible) return false;
  auto focused = notes->is_focused();
  return focused && *focused;
}

}  // namespace

const LogSink& debug_log_sink() {
  // The static sink outlives each call, so the returned reference can serve as a default argument.
  static const LogSink sink = [](std::string_view line) { core::debug_log(line); };
  return sink;
}

std::mutex& insertion_lock() {
  static std::mutex lock;
  return lock;
}

Status insert_text_to_focused_inner(framework::App& app, std::string_view text,
                                    platform::ForegroundMemory& foreground_memory, const platform::Platform& platform,
                                    const LogSink& log) {
  NativeWindowHandle foreground = platform.windowing.foreground_window();
  std::optional<NativeWindowHandle> foreground_seen;
  if (foreground != 0) foreground_seen = foreground;

  // The fields named pid carry window handles, and a handle of 0 is logged as "None".
  log("[insert] called: text_len=" + std::to_string(text.size()) +
      ", foreground_pid=" + optional_handle_text(foreground_seen) + ", ax_trusted=true");

  // Decided before the delivery lock is taken. A failed emit goes back to the caller; no other
  // route is tried after it.
  if (notes_window_takes_text(app)) {
    OrderedJson payload;
    payload["text"] = std::string(text);
    return app.emit("notes:insert-transcription", payload);
  }

  std::optional<NativeWindowHandle> target;
  // One of the program's own windows is neither remembered nor targeted; the last remembered
  // window is used instead, as it is when there is no foreground window.
  if (foreground_seen && !platform::program_window_with_handle(app, foreground)) {
    (void)foreground_memory.last_foreground_window.write(foreground);  // skipped silently when the lock is broken
    target = foreground;
  } else {
    target = read_last_foreground_window(foreground_memory);
  }

  // Taken only after the app queries above, and held through the waits and the delivery until the
  // function returns.
  std::lock_guard delivering(insertion_lock());

  if (target) {
    log("[insert] activating target_pid=" + handle_text(*target) +
        " (was foreground=" + optional_handle_text(foreground_seen) + ")");
    platform.windowing.set_foreground_window(*target);
    // Activation needs time to take effect: the direct insert below asks the target's thread which
    // control has the focus.
    platform.clock.sleep_for(kActivationWait);
  } else {
    log("[insert] no external target resolved \xE2\x80\x94 paste may land nowhere");
    platform.clock.sleep_for(kNoTargetWait);
  }
  // 0 stands for no target: direct insert then returns false at once and the class lookup is
  // skipped, leaving the Ctrl+V paste.
  NativeWindowHandle target_handle = target.value_or(0);
  log("[insert] target_handle_pid=" + handle_text(target_handle));

  bool inserted = try_direct_insert(platform.windowing, target_handle, text);
  log(std::string("[insert] try_direct_insert(AX) -> ") + (inserted ? "true" : "false"));
  // Stopping here keeps the text from being delivered a second time by a later route.
  if (inserted) return {};

  // A terminal hands a bare Ctrl+V to the program inside it: it pastes with Ctrl+Shift+V, or has
  // the text typed when it has no keyboard binding for the clipboard.
  TerminalInput terminal = target_handle == 0 ? TerminalInput::NotATerminal
                                              : terminal_input_for_class(platform.windowing.class_name(
                                                    target_handle, kClassNameBufferUnits));
  if (terminal == TerminalInput::Typed) {
    log("[insert] terminal without a clipboard key: typing the text");
    type_text_as_unicode_keys(platform.windowing, text);
    return {};
  }

  log("[insert] falling back to clipboard paste (Cmd+V)");
  if (terminal == TerminalInput::PasteWithShift) log("[insert] terminal: pasting with Ctrl+Shift+V");
  // The inner function is called because the lock is already held; paste_text_to_focused would
  // lock the same non-recursive mutex again.
  Status pasted = paste_text_to_focused_inner(
      platform, text, foreground_memory,
      terminal == TerminalInput::PasteWithShift ? PasteKeys::ControlShiftV : PasteKeys::ControlV);
  if (pasted) {
    log("[insert] paste_text_to_focused_inner returned Ok");
    return {};
  }

  log("[insert] paste failed: " + pasted.error() + "; trying unicode + System Events");
  // Typing reports no result, so the flow returns success after it and the paste error survives
  // only in the log.
  type_text_as_unicode_keys(platform.windowing, text);
  return {};
}

Status insert_text_to_focused(framework::App& app, const std::string& text, platform::ForegroundMemory& foreground,
                              const platform::Platform& platform) {
  return insert_text_to_focused_inner(app, text, foreground, platform);
}

Status paste_text_to_focused(const std::string& text, platform::ForegroundMemory& foreground,
                             const platform::Platform& platform) {
  std::lock_guard delivering(insertion_lock());
  return paste_text_to_focused_inner(platform, text, foreground);
}

}  // namespace quillo::insertion
