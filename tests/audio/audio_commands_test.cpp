// The audio rows of the program's table, called as a page calls them.
#include <gtest/gtest.h>

#include "audio/audio_state.h"
#include "audio/session_mute.h"
#include "audio/testing/memory_input.h"
#include "program/program_commands.h"
#include "framework/testing/testing_app.h"

namespace quillo::audio {
namespace {

using framework::testing::TestingApp;

// Starts an app whose calls go through the program's real dispatcher. OtherAudioState is managed
// in every case, AudioState only when one is passed; the default null leaves it out, which the
// first test depends on.
std::shared_ptr<TestingApp> program_app(std::shared_ptr<AudioState> audio = nullptr) {
  framework::AppBuilder builder;
  builder.manage(std::make_shared<OtherAudioState>());
  if (audio) builder.manage(audio);
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  return TestingApp::start(builder, {}).first;
}

// An empty result means the table does not know the command, which is different from a rejected
// call. EXPECT is used because ASSERT cannot return from a function with a result; the default
// Settled lets the test carry on.
framework::testing::Settled call(TestingApp& app, const std::string& command, OrderedJson args = OrderedJson::object()) {
  auto settled = app.invoke(command, std::move(args));
  EXPECT_TRUE(settled.has_value()) << command << " is a command of the table";
  return settled.value_or(framework::testing::Settled{});
}

// Shows the order in which parameters are resolved: a missing argument is reported before the
// missing state, and the state message appears once a name is given.
TEST(AudioCommandRows, WithoutAnAudioControllerEveryAudioCommandIsRejectedBeforeItsBody) {
  auto app = program_app();
  for (const char* command : {"prepare_native_audio", "start_native_recording", "stop_native_recording",
                              "cancel_native_recording", "list_input_devices"}) {
    auto settled = call(*app, command);
    EXPECT_FALSE(settled.resolved) << command;
    EXPECT_EQ(settled.value, "state not managed for field `state` on command `" + std::string(command) +
                                 "`. You must call `.manage()` before using this command");
  }
  // The name is decoded first, so its absence is what a bare call hears.
  EXPECT_EQ(call(*app, "set_input_device").value,
            "invalid args `name` for command `set_input_device`: command set_input_device missing required key name");
  EXPECT_EQ(call(*app, "set_input_device", {{"name", "Mic"}}).value,
            "state not managed for field `state` on command `set_input_device`. You must call `.manage()` before "
            "using this command");
}

// Follows one recording in the order a page would use: list, choose, prepare, start, stop. The
// last calls show what stop and cancel answer once nothing is being recorded.
TEST(AudioCommandRows, ARecordingThroughTheTable) {
  auto input = std::make_shared<testing::MemoryAudioInput>();
  input->set_default(input->add_device("Mic", InputConfig{1, 16000}));
  input->add_device("Headset", InputConfig{1, 16000});
  // At 16000 Hz with one channel, 160 samples are 10 ms of sound, so the feed runs at real speed.
  // 0.25 is exact in binary, which lets the peak level be compared as text.
  input->set_feed(testing::Feed{std::vector<float>(160, 0.25f), std::chrono::milliseconds(10)});
  auto events = TestingApp::create();
  // The audio state must exist before program_app can manage it, so it is given a separate app.
  auto audio = init_audio_state(events, input);
  auto app = program_app(audio);

  EXPECT_EQ(call(*app, "list_input_devices").value.dump(),
            R"([{"id":"Mic","name":"Mic","isDefault":true,"isSelected":true},)"
            R"({"id":"Headset","name":"Headset","isDefault":false,"isSelected":false}])");
  EXPECT_EQ(call(*app, "set_input_device", {{"name", 7}}).value,
            "invalid args `name` for command `set_input_device`: invalid type: integer `7`, expected a string");
  auto chosen = call(*app, "set_input_device", {{"name", "Headset"}});
  EXPECT_TRUE(chosen.resolved) << chosen.value;
  EXPECT_TRUE(call(*app, "prepare_native_audio").resolved);
  auto started = call(*app, "start_native_recording");
  ASSERT_TRUE(started.resolved) << started.value;
  EXPECT_TRUE(started.value.is_null());
  // Leaves time for about five blocks to arrive; a stop without samples would get the
  // empty-recording message checked below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto stopped = call(*app, "stop_native_recording");
  ASSERT_TRUE(stopped.resolved) << stopped.value;
  // Collected into a vector, so the order of the keys is checked as well as their names.
  std::vector<std::string> keys;
  for (const auto& item : stopped.value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"base64Audio", "mimeType", "byteSize", "peakLevel", "durationSeconds"}));
  EXPECT_EQ(stopped.value.at("peakLevel").dump(), "0.25");
  auto again = call(*app, "stop_native_recording");
  EXPECT_FALSE(again.resolved);
  EXPECT_EQ(again.value, "Recording is empty. Speak for a moment and try again.");
  EXPECT_TRUE(call(*app, "cancel_native_recording").value.is_null());
}

// Builds its own app because program_app creates its OtherAudioState internally, where the test
// could not reach the lock to break it.
TEST(AudioCommandRows, MuteCommandsAnswerTheirSentenceOnABrokenLock) {
  framework::AppBuilder builder;
  auto app_state = std::make_shared<OtherAudioState>();
  app_state->muted_audio_sessions.break_lock();
  builder.manage(app_state);
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  auto app = TestingApp::start(builder, {}).first;
  for (const char* command : {"mute_other_audio", "restore_other_audio"}) {
    auto settled = call(*app, command);
    EXPECT_FALSE(settled.resolved);
    EXPECT_EQ(settled.value, "Audio mute state is unavailable") << command;
  }
}

}  // namespace
}  // namespace quillo::audio
