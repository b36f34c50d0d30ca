/*
 * Builds the table rows that bind command names to the insertion functions. Each row lists its
 * arguments and managed state in the order of its lambda's parameters, so the two must change
 * together; the lambdas only forward and return the function's status.
 */
#include "insertion/insertion_commands.h"

#include "insertion/insertion_flow.h"
#include "insertion/recent_transcription.h"
#include "platform/foreground_memory.h"
#include "platform/platform.h"

namespace quillo::insertion {

commands::CommandRows insertion_command_rows() {
  using namespace commands;
  using framework::App;
  using platform::ForegroundMemory;
  using platform::Platform;
  return {
      command("insert_text_to_focused", RunsOn::EventLoop,
              params(arg<std::string>("text"), app(), state<ForegroundMemory>(), state<Platform>()),
              [](std::string text, App& app, ForegroundMemory& foreground, Platform& platform) {
                return insert_text_to_focused(app, text, foreground, platform);
              }),
      command("paste_text_to_focused", RunsOn::EventLoop,
              params(arg<std::string>("text"), state<ForegroundMemory>(), state<Platform>()),
              [](std::string text, ForegroundMemory& foreground, Platform& platform) {
                // Without an app handle this row has no notes hand-off; it also activates no
                // window and pastes with the default Ctrl+V.
                return paste_text_to_focused(text, foreground, platform);
              }),
      command("set_recent_transcription", RunsOn::EventLoop,
              params(arg<std::optional<std::string>>("text"), state<InsertionState>()),
              [](std::optional<std::string> text, InsertionState& state) {
                // A missing text arrives as an empty optional, which clears the slot.
                return set_recent_transcription(state, text);
              }),
  };
}

}  // namespace quillo::insertion
