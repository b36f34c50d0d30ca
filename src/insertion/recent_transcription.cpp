/*
 * Keeps one transcription in shared state and replays it through the insertion flow from a thread
 * of its own. The command stores or clears the slot; the shortcut's thread waits, reads it and
 * reports any failure, since no caller is there to receive a status.
 */
#include "insertion/recent_transcription.h"

#include <cstdio>
#include <thread>

#include "text/unicode.h"

namespace quillo::insertion {

Status set_recent_transcription(InsertionState& state, const std::optional<std::string>& text) {
  std::optional<std::string> slot;
  // A blank text leaves the slot empty, so a later paste reports that there is none.
  if (text && !quillo::text::is_blank(*text)) slot = *text;
  if (!state.recent_transcription.write(std::move(slot))) return err(kRecentTranscriptionUnavailable);
  return {};
}

Status paste_recent_transcription(framework::App& app, const LogSink& log) {
  auto state = app.state().try_get<InsertionState>();
  auto foreground = app.state().try_get<platform::ForegroundMemory>();
  auto platform = app.state().try_get<platform::Platform>();
  if (!state || !foreground || !platform) return err("Text insertion is not set up");
  auto slot = state->recent_transcription.read();
  // The outer check means the state could not be read; the next one means nothing is stored.
  if (!slot) return err(kRecentTranscriptionUnavailable);
  if (!*slot) return err(kNoRecentTranscription);
  std::string text = std::move(**slot);
  return insert_text_to_focused_inner(app, text, *foreground, *platform, log);
}

void paste_recent_thread(const std::shared_ptr<framework::App>& app, const LogSink& log) {
  // Without a platform the wait is skipped and the paste below returns the error.
  if (auto platform = app->state().try_get<platform::Platform>()) platform->clock.sleep_for(kPasteRecentDelay);
  Status pasted = paste_recent_transcription(*app, log);
  if (pasted) return;
  OrderedJson payload;
  payload["message"] = pasted.error();
  (void)app->emit("overlay:error", payload);
  std::fprintf(stderr, "Failed to paste recent transcription: %s\n", pasted.error().c_str());
}

void start_paste_recent_thread(std::shared_ptr<framework::App> app, LogSink log) {
  // The detached thread owns its app handle and sink, so it needs nothing from the caller's frame.
  std::thread([app = std::move(app), log = std::move(log)] { paste_recent_thread(app, log); }).detach();
}

}  // namespace quillo::insertion
