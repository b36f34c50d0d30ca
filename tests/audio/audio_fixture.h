// An audio controller with its real worker thread over the in-memory audio input.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_state.h"
#include "audio/recording_commands.h"
#include "audio/testing/eventually.h"
#include "audio/testing/memory_input.h"
#include "framework/testing/testing_app.h"

namespace quillo::audio {

using namespace std::chrono_literals;
using framework::testing::TestingApp;
using testing::eventually;
using testing::Feed;
using testing::MemoryAudioInput;
using testing::MemoryDevice;

// A test calls start_worker before using commands or samples, since `state` is null until then.
// The app, input and microphone exist from construction, so a test can alter them before the
// worker starts.
class AudioFixture : public ::testing::Test {
 public:
  void SetUp() override { input->set_default(mic); }

  // Starts the worker; the state's end (with the fixture) ends it.
  void start_worker(AudioTimings timings = {}) {
    state = init_audio_state(app, input, AudioOptions{steady_clock(), timings});
    ASSERT_NE(state, nullptr);
  }

  // A stream that delivers 10 ms blocks of 0.1 by itself.
  void feed_blocks() { input->set_feed(Feed{std::vector<float>(960, 0.1f), 10ms}); }

  Status command(AudioCommandKind kind) { return send_audio_command(*state, std::move(kind)); }
  Status start_with(StartCancelToken token, Clock::duration deadline_in = 2s) {
    // The deadline is a point in time, not a duration, and comes from the same steady_clock() that
    // the worker is given.
    return command(StartCommand{std::move(token), steady_clock()->now() + deadline_in});
  }
  // Runs the start on another thread so the test can act while it waits. Keep the returned future:
  // destroying it blocks until the call has finished.
  std::future<Status> start_async(StartCancelToken token, Clock::duration deadline_in = 2s) {
    return std::async(std::launch::async, [=, this] { return start_with(token, deadline_in); });
  }

  std::vector<float> samples() { return *state->samples->read(); }
  void put_samples(std::vector<float> values) { ASSERT_TRUE(state->samples->write(std::move(values))); }

  std::vector<framework::testing::EmittedEvent> events_named(const std::string& name) {
    std::vector<framework::testing::EmittedEvent> found;
    for (auto& event : app->events())
      if (event.event == name) found.push_back(event);
    return found;
  }
  // Has the samples grow by a few blocks.
  void record_a_while() {
    // Needs a feed to be running. Three blocks of 960 values are 2880 samples; a block is 480
    // frames of two channels, 10 ms at 48 kHz.
    std::size_t before = samples().size();
    ASSERT_TRUE(eventually([&] { return samples().size() >= before + 3 * 960; }));
  }

  // Declaration order matters: mic is made from input, and state comes last so that it is released
  // first, while the app and input are still held.
  std::shared_ptr<TestingApp> app = TestingApp::create();
  std::shared_ptr<MemoryAudioInput> input = std::make_shared<MemoryAudioInput>();
  std::shared_ptr<MemoryDevice> mic = input->add_device("Built-in Microphone", InputConfig{2, 48000});
  std::shared_ptr<AudioState> state;
};

}  // namespace quillo::audio
