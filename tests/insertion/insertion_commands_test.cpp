// Text insertion's rows, called through the program's dispatcher.
#include <gtest/gtest.h>

#include "program/program_commands.h"
#include "scene.h"

namespace quillo::insertion::testing {
namespace {

// Routes each call through the program's own dispatcher, so argument parsing and the shape of the
// reply are tested along with the command bodies.
framework::AppBuilder dispatching_builder() {
  framework::AppBuilder builder;
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  return builder;
}

struct CommandScene : Scene {
  CommandScene() : Scene(dispatching_builder()) {}

  // Folds the outcome into one string for comparison. The value stays JSON, so a rejection keeps
  // its quotation marks: rejected "...".
  std::string call(const std::string& command, OrderedJson args) {
    auto settled = app->invoke(command, std::move(args));
    if (!settled) return "not found";
    return (settled->resolved ? "ok " : "rejected ") + settled->value.dump();
  }
};

TEST(InsertionCommands, AnswerNullOrRejectWithTheBodysSentence) {
  CommandScene scene;
  scene.focus_notes();
  EXPECT_EQ(scene.call("insert_text_to_focused", {{"text", "to the notes"}}), "ok null");
  // The notes window still has the focus, so the same call now fails at its emit and the bus's
  // message becomes the rejection.
  scene.app->fail_emits("event bus closed");
  EXPECT_EQ(scene.call("insert_text_to_focused", {{"text", "to the notes"}}), R"(rejected "event bus closed")");
  EXPECT_EQ(scene.call("insert_text_to_focused", OrderedJson::object()),
            R"(rejected "invalid args `text` for command `insert_text_to_focused`: command insert_text_to_focused missing required key text")");

  auto app = scene.foreground_edit();
  EXPECT_EQ(scene.call("paste_text_to_focused", {{"text", "pasted"}}), "ok null");
  scene.clock.advance(milliseconds(1000));
  EXPECT_EQ(scene.system.edit_text(app.control), u"pasted");
  // Here the held clipboard is reported to the caller, while insert_text_to_focused would go on to
  // typed keys.
  scene.system.hold_clipboard_elsewhere(true);
  EXPECT_EQ(scene.call("paste_text_to_focused", {{"text", "pasted"}}), R"x(rejected "Access is denied. (0x80070005)")x");
}

TEST(InsertionCommands, RecentTranscriptionTakesTextNullOrNothing) {
  CommandScene scene;
  // A missing key and an explicit null both clear the stored text; surrounding spaces are kept.
  const std::pair<OrderedJson, std::optional<std::string>> calls[] = {
      {{{"text", " kept "}}, " kept "},
      {{{"text", nullptr}}, std::nullopt},
      {{{"text", "again"}}, "again"},
      {OrderedJson::object(), std::nullopt},
  };
  for (const auto& [args, stored] : calls) {
    EXPECT_EQ(scene.call("set_recent_transcription", args), "ok null") << args.dump();
    // Two optionals are nested: the outer one says that the lock could be read, the inner one
    // whether a text is stored. A bare nullopt would mean a broken lock.
    EXPECT_EQ(scene.state->recent_transcription.read(), std::make_optional(stored));
  }
  EXPECT_EQ(scene.call("set_recent_transcription", {{"text", 5}}),
            R"(rejected "invalid args `text` for command `set_recent_transcription`: invalid type: integer `5`, expected a string")");
  // Broken last, since the state cannot be read after this.
  scene.state->recent_transcription.break_lock();
  EXPECT_EQ(scene.call("set_recent_transcription", {{"text", "x"}}), R"(rejected "Recent transcription state is unavailable")");
}

}  // namespace
}  // namespace quillo::insertion::testing
