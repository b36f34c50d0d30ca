#include "insertion/insertion_commands.h"

#include "program/app_state.h"
#include "insertion/insertion_flow.h"
#include "insertion/recent_transcription.h"
#include "platform/platform.h"

namespace quillo::insertion {

commands::CommandRows insertion_command_rows() {
  using namespace commands;
  using program::AppState;
  using framework::App;
  using platform::Platform;
  return {
      command("insert_text_to_focused", RunsOn::EventLoop,
              params(arg<std::string>("text"), app(), state<AppState>(), state<Platform>()),
              [](std::string text, App& app, AppState& state, Platform& platform) {
                return insert_text_to_focused(app, text, state, platform);
              }),
      command("paste_text_to_focused", RunsOn::EventLoop,
              params(arg<std::string>("text"), state<AppState>(), state<Platform>()),
              [](std::string text, AppState& state, Platform& platform) {
                return paste_text_to_focused(text, state, platform);
              }),
      command("set_recent_transcription", RunsOn::EventLoop,
              params(arg<std::optional<std::string>>("text"), state<AppState>()),
              [](std::optional<std::string> text, AppState& state) { return set_recent_transcription(state, text); }),
  };
}

}  // namespace quillo::insertion
