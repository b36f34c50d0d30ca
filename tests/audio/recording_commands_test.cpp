/*
 * Runs the start, stop, cancel and prepare commands against a worker thread and an in-memory
 * microphone, mostly to pin down what happens when they overlap. A command is sent to the worker
 * and its reply awaited for a limited time, while a start also leaves a cancel token in the state
 * that a later start, a cancel or its own failure sets. Holding stream builds keeps the worker
 * busy at a known point, which makes the overlaps repeatable. The reply texts are reached
 * separately, with hand-made workers.
 */
#include "audio/recording_commands.h"

#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "core/base64.h"

namespace quillo::audio {
namespace {

using RecordingCommands = AudioFixture;

// Needs an earlier start, since the state holds no token before one. The result is a copy that
// shares its flag with the original, so a test can keep it and see it set later.
StartCancelToken newest_token(AudioState& state) { return **state.active_start.read(); }

TEST_F(RecordingCommands, ASecondStartSupersedesTheOneTheWorkerIsStillCarryingOut) {
  feed_blocks();
  start_worker();
  input->hold_builds();
  auto first = std::async(std::launch::async, [&] { return start_native_recording(*state); });
  ASSERT_TRUE(input->wait_for_waiting_builds(1));
  // Has to be read before the second start, which puts its own token in the state.
  StartCancelToken first_token = newest_token(*state);
  auto second = std::async(std::launch::async, [&] { return start_native_recording(*state); });
  ASSERT_TRUE(eventually([&] { return first_token.is_set(); })) << "the second start sets the first one's token";
  // Released only once the first token is set; sooner, the first start might finish as a success
  // before being superseded.
  input->release_builds();

  EXPECT_EQ(first.get().error(), "Recording cancelled");
  Status recording = second.get();
  EXPECT_TRUE(recording.ok()) << recording.error();
  EXPECT_EQ(input->open_streams(), 1u);
  EXPECT_FALSE(newest_token(*state).is_set());
}

// No blocks are fed, so the start stays in its wait for first audio until the cancel arrives. The
// stream is already playing by then and has to be closed again.
TEST_F(RecordingCommands, ACancelDuringTheFirstAudioWaitEndsTheStart) {
  start_worker();
  auto start = std::async(std::launch::async, [&] { return start_native_recording(*state); });
  ASSERT_TRUE(input->wait_for_playing_stream());
  EXPECT_TRUE(cancel_native_recording(*state).ok());
  EXPECT_EQ(start.get().error(), "Recording cancelled");
  EXPECT_EQ(input->open_streams(), 0u);
  EXPECT_TRUE(samples().empty());
}

TEST_F(RecordingCommands, AStartStuckBehindABusyWorkerTimesOutAndIsGivenUp) {
  // A short limit keeps the test quick; the prepare and the start queued behind it both run into
  // it.
  start_worker(AudioTimings{.reply_timeout = 300ms});
  input->hold_builds();
  auto prepare = std::async(std::launch::async, [&] { return prepare_native_audio(*state); });
  ASSERT_TRUE(input->wait_for_waiting_builds(1));  // the worker is busy with the probe
  Status start = start_native_recording(*state);
  EXPECT_EQ(start.error(), "timed out waiting on channel");
  // The start gives up by setting its own token. The worker finds it set when it reaches the
  // queued command, and so opens no stream for a caller that has gone.
  EXPECT_TRUE(newest_token(*state).is_set());
  EXPECT_EQ(prepare.get().error(), "timed out waiting on channel");

  input->release_builds();
  feed_blocks();
  ASSERT_TRUE(command(StopCommand{}).ok());  // answered after the worker passed the start
  EXPECT_EQ(input->streams_built(), 1u) << "only the probe: the given-up start opened no microphone";
  EXPECT_EQ(input->open_streams(), 0u);
}

// The prepare expires about 300 ms after its send. The stop, sent at about 200 ms, runs until
// about 500 ms, so releasing the worker when the prepare fails leaves it some 200 ms to answer.
TEST_F(RecordingCommands, TheReplyLimitCountsFromTheSendNotFromTheWorkersTurn) {
  start_worker(AudioTimings{.reply_timeout = 300ms});
  input->hold_builds();
  auto prepare = std::async(std::launch::async, [&] { return prepare_native_audio(*state); });
  ASSERT_TRUE(input->wait_for_waiting_builds(1));
  std::this_thread::sleep_for(200ms);
  // Queued 200 ms into the prepare's wait, the stop still gets its full 300 ms from its send.
  auto stop = std::async(std::launch::async, [&] { return command(StopCommand{}); });
  EXPECT_EQ(prepare.get().error(), "timed out waiting on channel");
  input->release_builds();
  EXPECT_TRUE(stop.get().ok());
}

TEST_F(RecordingCommands, CancelBeforeAnyStartAndAfterASuccessfulOne) {
  feed_blocks();
  start_worker();
  // With no start to cancel there is no token to set, and the command still succeeds.
  EXPECT_TRUE(cancel_native_recording(*state).ok());
  ASSERT_TRUE(start_native_recording(*state).ok());
  record_a_while();
  EXPECT_TRUE(cancel_native_recording(*state).ok());
  EXPECT_EQ(input->open_streams(), 0u);
  EXPECT_TRUE(samples().empty());
  EXPECT_TRUE(newest_token(*state).is_set());
}

// A controller whose worker is a stand-in, to reach the texts of the reply channel.
struct ReplyCase {
  const char* name;
  // Takes over the receiving half, so the function alone decides whether a command is read,
  // answered or refused.
  std::function<void(Receiver<AudioCommand>)> worker;
  std::string text;
};

TEST(RecordingCommandReplies, Table) {
  const ReplyCase cases[] = {
      {"the worker thread has ended", [](Receiver<AudioCommand> commands) { commands.close(); },
       "sending on a closed channel"},
      {"the worker drops the command unanswered",
       [](Receiver<AudioCommand> commands) {
         // The received command is a temporary that is destroyed at once, and its reply sender
         // goes with it. The caller sees the closed channel without waiting out the limit. The
         // thread owns the receiver and refers to nothing in the test, so it can be detached.
         std::thread([commands = std::move(commands)]() mutable { (void)commands.receive(); }).detach();
       },
       "channel is empty and sending half is closed"},
      {"the worker answers too late",
       [](Receiver<AudioCommand> commands) {
         std::thread([commands = std::move(commands)]() mutable {
           auto command = commands.receive();
           // Three times the 100 ms limit set below, so the caller has given up before the reply
           // is sent.
           std::this_thread::sleep_for(300ms);
           (void)command->reply.send({});
         }).detach();
       },
       "timed out waiting on channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioState state;
    state.clock = steady_clock();
    state.timings.reply_timeout = 100ms;
    state.stream_config = std::make_shared<Guarded<InputConfig>>();
    state.device_name = std::make_shared<Guarded<std::string>>();
    auto [commands_tx, commands_rx] = make_channel<AudioCommand>();
    ASSERT_TRUE(state.command_tx.write(std::move(commands_tx)));
    c.worker(std::move(commands_rx));
    EXPECT_EQ(start_native_recording(state).error(), c.text);
    EXPECT_TRUE((**state.active_start.read()).is_set()) << "a failed start sets its own token";
  }
}

TEST_F(RecordingCommands, StopEncodesTheRecordingAndLeavesNothingForASecondStop) {
  feed_blocks();
  start_worker();
  EXPECT_EQ(stop_native_recording(*state).error(), "Recording is empty. Speak for a moment and try again.");
  ASSERT_TRUE(start_native_recording(*state).ok());
  record_a_while();
  auto result = stop_native_recording(*state);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->mime_type, "audio/wav");
  EXPECT_GT(result->duration_seconds, 0.02);
  // A 44-byte WAV header and 2 bytes per sample at 16000 samples per second: 0.5 s would be 8000
  // samples and 16044 bytes. Adding 0.5 rounds to the nearest sample, as the product may fall just
  // short of a whole number.
  EXPECT_EQ(result->byte_size, 44 + 2 * static_cast<std::uint64_t>(result->duration_seconds * 16000 + 0.5));
  EXPECT_FLOAT_EQ(result->peak_level, 0.1f);
  EXPECT_TRUE(samples().empty());
  // The first stop took the samples, so a second one has nothing to encode and answers as if
  // nothing had been recorded.
  EXPECT_EQ(stop_native_recording(*state).error(), "Recording is empty. Speak for a moment and try again.");
}

TEST_F(RecordingCommands, AStopWhoseReplyFailedLeavesTheSamples) {
  start_worker(AudioTimings{.reply_timeout = 200ms});
  input->hold_builds();
  auto probe = std::async(std::launch::async, [&] { return prepare_native_audio(*state); });
  ASSERT_TRUE(input->wait_for_waiting_builds(1));
  // Placed directly in the state, because the worker is held in the probe and could not record
  // any.
  put_samples({0.25f, 0.25f});
  EXPECT_EQ(stop_native_recording(*state).error(), "timed out waiting on channel");
  // The stop takes the samples only after the worker has replied, so a timeout loses nothing and a
  // later stop can still encode them.
  EXPECT_EQ(samples(), (std::vector<float>{0.25f, 0.25f}));
  input->release_builds();
  (void)probe.get();
}

}  // namespace
}  // namespace quillo::audio
