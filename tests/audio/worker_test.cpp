/*
 * Sends start, stop, cancel and prepare commands to the running audio worker, with the fixture's
 * controllable microphone and input in place of a device, and checks the replies, the open
 * streams, the collected samples and the events. A case sets the configuration, feed or failures,
 * starts the worker and then talks to it through the command channel in the shared state. The
 * worker runs beside the test, so cases wait for a reply or a known point before they look at the
 * result.
 */
#include "audio/worker.h"

#include <gtest/gtest.h>

#include <functional>

#include "audio_fixture.h"

namespace quillo::audio {
namespace {

using Worker = AudioFixture;

// Each way a start can end, with what the test does before it and while it runs.
struct StartCase {
  const char* name;
  // Runs on the test thread before the start is sent; used to set up failures, held builds, a feed
  // or the token.
  std::function<void(Worker&, StartCancelToken&)> before;
  // Runs on the test thread while the start is pending, to interfere at a chosen point.
  std::function<void(Worker&, StartCancelToken&)> during;
  // Counted from the moment the start is sent; a negative value gives a deadline that has already
  // passed.
  Clock::duration deadline_in;
  std::string outcome;  // empty: success
};

// Fills the steps a row does not need, since calling an empty std::function would throw.
void nothing(Worker&, StartCancelToken&) {}

TEST_F(Worker, StartOutcomeTable) {
  const StartCase cases[] = {
      {"token already set", [](Worker&, StartCancelToken& t) { t.set(); }, nothing, 2s,
       "Recording cancelled or startup expired"},
      {"deadline already passed", nothing, nothing, -1ms, "Recording cancelled or startup expired"},
      {"configuration unreadable", [](Worker& w, StartCancelToken&) { w.mic->set_config(err("Invalid device")); },
       nothing, 2s, "Invalid device"},
      {"stream cannot be built", [](Worker& w, StartCancelToken&) { w.input->fail_builds("Device or resource busy"); },
       nothing, 2s, "Device or resource busy"},
      {"token set while building", [](Worker& w, StartCancelToken&) { w.input->hold_builds(); },
       [](Worker& w, StartCancelToken& t) {
         // The token is set only once the worker is inside the build. Set earlier, it would be
         // caught by the check before the build, which answers with the other message.
         ASSERT_TRUE(w.input->wait_for_waiting_builds(1));
         t.set();
         w.input->release_builds();
       },
       2s, "Recording cancelled"},
      {"deadline passed while building", [](Worker& w, StartCancelToken&) { w.input->hold_builds(); },
       [](Worker& w, StartCancelToken&) {
         ASSERT_TRUE(w.input->wait_for_waiting_builds(1));
         // Outlasts this row's deadline of 100 ms, so the build succeeds but comes back too late.
         std::this_thread::sleep_for(200ms);
         w.input->release_builds();
       },
       100ms, "Microphone startup timed out. Check the device and try again."},
      {"stream refuses to play", [](Worker& w, StartCancelToken&) { w.input->fail_plays("Stream start refused"); },
       nothing, 2s, "Stream start refused"},
      {"token set while waiting for audio", nothing,
       [](Worker& w, StartCancelToken& t) {
         // Waiting for a playing stream places the cancellation in the wait for the first audio,
         // after the build and its checks.
         ASSERT_TRUE(w.input->wait_for_playing_stream());
         t.set();
       },
       2s, "Recording cancelled"},
      {"stream error while waiting for audio", nothing,
       [](Worker& w, StartCancelToken&) {
         ASSERT_TRUE(w.input->wait_for_playing_stream());
         // An error reported by the stream and a stream that simply goes away, as in the
         // disconnect row below, have messages of their own.
         w.input->latest_stream()->fail("Input overflow");
       },
       2s, "Microphone stopped responding. Check the device and try again."},
      {"no audio before the deadline", nothing, nothing, 150ms,
       "Microphone startup timed out. Check the device and try again."},
      {"stream gone before any audio", nothing,
       [](Worker& w, StartCancelToken&) {
         ASSERT_TRUE(w.input->wait_for_playing_stream());
         w.input->latest_stream()->disconnect();
       },
       2s, "Microphone disconnected before recording started."},
      {"first audio arrives", [](Worker& w, StartCancelToken&) { w.feed_blocks(); }, nothing, 2s, ""},
  };
  // One worker serves all rows, so a failed start also has to leave it fit for the next one.
  start_worker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the row before may have set, so that the rows do not depend on their order.
    input->fail_builds(std::nullopt);
    input->fail_plays(std::nullopt);
    input->set_feed(std::nullopt);
    mic->set_config(InputConfig{2, 48000});
    // Stands for leftovers of an earlier recording. Even a start refused at once must have cleared
    // them, as the check on samples() below requires.
    put_samples({9.0f, 9.0f});
    StartCancelToken token;
    c.before(*this, token);
    // Started asynchronously because the reply comes only when the start has ended, and `during`
    // has to act before that.
    auto started = start_async(token, c.deadline_in);
    c.during(*this, token);
    Status outcome = started.get();
    if (c.outcome.empty()) {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(input->open_streams(), 1u);
      EXPECT_TRUE(input->latest_stream()->playing());
      // A successful start leaves its stream open, so it is cancelled here for the count below to
      // be zero in every row.
      EXPECT_TRUE(command(CancelCommand{}).ok());
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), c.outcome);
      EXPECT_TRUE(samples().empty());
    }
    EXPECT_EQ(input->open_streams(), 0u);
  }
}

TEST_F(Worker, AStartTooLateToBeginTouchesNoDevice) {
  start_worker();
  EXPECT_EQ(start_with(StartCancelToken{}, -1ms).error(), "Recording cancelled or startup expired");
  // Counts builds rather than open streams, so a stream that was opened and closed again would
  // show as well.
  EXPECT_EQ(input->streams_built(), 0u);
}

TEST_F(Worker, AStartWhoseReplyNobodyReceivedIsUndone) {
  feed_blocks();
  start_worker();
  auto [reply_tx, reply_rx] = make_channel<Reply>(1);
  // Closed before the command is sent, so the worker's reply is certain to find no receiver.
  reply_rx.close();  // the command task already gave up
  ASSERT_TRUE(state->command_tx
                  .with([&](Sender<AudioCommand>& commands) {
                    return commands.send({StartCommand{StartCancelToken{}, steady_clock()->now() + 2s}, reply_tx}).ok();
                  })
                  .value_or(false));
  reply_tx.close();
  // The worker takes commands in order: once this one is answered the start was handled.
  ASSERT_TRUE(command(StopCommand{}).ok());
  // Together with the delivered blocks below, this shows that the start really ran and was then
  // undone, and was not refused beforehand.
  ASSERT_EQ(input->streams_built(), 1u);
  EXPECT_GT(input->latest_stream()->blocks_delivered(), 0u) << "the start did record before it was undone";
  EXPECT_EQ(input->open_streams(), 0u);
  EXPECT_TRUE(samples().empty());
}

TEST_F(Worker, AStreamErrorWhileCapturingClosesTheStreamOnceAndKeepsTheSamples) {
  feed_blocks();
  start_worker();
  ASSERT_TRUE(start_with(StartCancelToken{}).ok());
  record_a_while();
  // Leaves only events from after this point, so the counts below belong to the failure.
  app->clear_events();
  ::testing::internal::CaptureStderr();
  input->latest_stream()->fail("Device unplugged");
  ASSERT_TRUE(eventually([&] { return !events_named("audio:recording-error").empty(); }));
  // Taken once the error event is out, and compared again after the pause to show that nothing
  // more is appended.
  std::size_t kept = samples().size();
  std::this_thread::sleep_for(150ms);  // three more command slices of the worker
  std::string stderr_text = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(stderr_text, "Audio stream error: Device unplugged\n");
  EXPECT_EQ(events_named("audio:recording-error").size(), 1u);
  EXPECT_TRUE(events_named("audio:recording-error")[0].payload.is_null());
  EXPECT_EQ(input->open_streams(), 0u);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(samples().size(), kept);
  // The error alone does not send the closing zero level.
  for (const auto& level : events_named("overlay:level")) EXPECT_NE(level.payload.at("level"), 0.0);

  auto stopped = stop_native_recording(*state);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // The samples are interleaved stereo at 48 kHz: 9600 values are 4800 frames, or 0.1 s. The
  // tolerance covers the rounding up in the resampling.
  EXPECT_NEAR(stopped->duration_seconds, kept / 2 / 48000.0, 1e-3);
}

// Stop, cancel and prepare, while idle and while recording.
struct ControlCase {
  const char* name;
  bool recording;
  AudioCommandKind command;
  // Kept allows the samples to grow, Cleared demands none, and Untouched demands the very same
  // values.
  enum { Kept, Cleared, Untouched } samples;
  // Whether the last level event after the command must be zero.
  bool level_zero;
  std::size_t open_streams_after;
};

TEST_F(Worker, StopCancelAndPrepareTable) {
  const ControlCase cases[] = {
      {"stop with nothing recording", false, StopCommand{}, ControlCase::Untouched, true, 0},
      {"cancel with nothing recording", false, CancelCommand{}, ControlCase::Cleared, true, 0},
      {"prepare while idle", false, PrepareCommand{}, ControlCase::Untouched, false, 0},
      {"stop a recording", true, StopCommand{}, ControlCase::Kept, true, 0},
      {"cancel a recording", true, CancelCommand{}, ControlCase::Cleared, true, 0},
      {"prepare while recording", true, PrepareCommand{}, ControlCase::Kept, false, 1},
  };
  feed_blocks();
  start_worker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.recording) {
      ASSERT_TRUE(start_with(StartCancelToken{}).ok());
      record_a_while();
    } else {
      // Gives the idle rows something to lose; with an empty buffer, Cleared and Untouched would
      // look alike.
      put_samples({0.5f, 0.5f});
    }
    std::size_t built = input->streams_built();
    // Both snapshots are taken before the command, as the checks below compare against them.
    std::vector<float> before = samples();
    app->clear_events();

    ASSERT_TRUE(command(c.command).ok());
    EXPECT_EQ(input->open_streams(), c.open_streams_after);
    auto after = samples();
    switch (c.samples) {
      case ControlCase::Untouched:
        EXPECT_EQ(after, before);
        break;
      case ControlCase::Cleared:
        EXPECT_TRUE(after.empty());
        break;
      case ControlCase::Kept:
        // The stream may still deliver a block between the snapshot and the command, so equality
        // would be too strict.
        EXPECT_GE(after.size(), before.size());
        break;
    }
    auto levels = events_named("overlay:level");
    // Only the last level counts, because a recording may have sent others after the events were
    // cleared.
    bool closed_with_zero = !levels.empty() && levels.back().payload.dump() == R"({"level":0.0})";
    EXPECT_EQ(closed_with_zero, c.level_zero);
    if (c.recording && c.open_streams_after == 0) {
      // Closed means closed: nothing is appended afterwards.
      std::this_thread::sleep_for(30ms);
      EXPECT_EQ(samples().size(), after.size());
    }
    if (std::holds_alternative<PrepareCommand>(c.command)) {
      // When idle, prepare builds one stream and closes it again, so the build count rises by one
      // while the open count stays 0. While recording, it leaves the running stream alone.
      EXPECT_EQ(input->streams_built(), built + (c.recording ? 0 : 1)) << "a probe only when idle";
    }
    // Prepare leaves a recording running, so each row is ended here to let the next begin idle and
    // empty.
    ASSERT_TRUE(command(CancelCommand{}).ok());
  }
}

TEST_F(Worker, PrepareReportsAStreamThatCannotBeBuilt) {
  start_worker();
  input->fail_builds("Permission denied");
  // The reply carries the input's own error text, so a device problem can be reported before any
  // recording is tried.
  EXPECT_EQ(command(PrepareCommand{}).error(), "Permission denied");
  EXPECT_EQ(input->open_streams(), 0u);
}

TEST_F(Worker, ANewStartClosesTheRecordingInProgressAndStartsAfresh) {
  feed_blocks();
  start_worker();
  ASSERT_TRUE(start_with(StartCancelToken{}).ok());
  record_a_while();
  // Held here because latest_stream() will name the second stream after the next start.
  auto first = input->latest_stream();
  mic->set_config(InputConfig{1, 16000});
  // A constant value marks the new recording's samples, and 160 of them at 16 kHz mono last the 10
  // ms between blocks.
  input->set_feed(Feed{std::vector<float>(160, 0.7f), 10ms});
  ASSERT_TRUE(start_with(StartCancelToken{}).ok());
  EXPECT_TRUE(first->closed());
  EXPECT_EQ(input->open_streams(), 1u);
  EXPECT_EQ(input->latest_stream()->config(), (InputConfig{1, 16000})) << "the configuration is read again";
  EXPECT_EQ(*state->stream_config->read(), (InputConfig{1, 16000}));
  auto now = samples();
  EXPECT_FALSE(now.empty());
  // Every sample must be the new value, so even one block left from the first recording would fail
  // this.
  EXPECT_EQ(std::count(now.begin(), now.end(), 0.7f), static_cast<std::ptrdiff_t>(now.size()))
      << "the earlier recording's samples were discarded";
}

TEST_F(Worker, TheWorkerEndsWhenTheControllerGoes) {
  feed_blocks();
  start_worker();
  ASSERT_TRUE(start_with(StartCancelToken{}).ok());
  // Drops the test's hold on the state while a recording runs, with no stop or cancel sent first.
  // The worker has to notice by itself and close the stream, which happens on its own thread and
  // is therefore polled for.
  state.reset();
  EXPECT_TRUE(eventually([&] { return input->open_streams() == 0; }));
}

}  // namespace
}  // namespace quillo::audio
