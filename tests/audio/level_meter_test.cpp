/*
 * Drives the audio callback by hand, block by block, with a manual clock in place of real time.
 * Each call to on_input_data stores the samples, signals the first audio once and folds the
 * block's level into a pending maximum, which is emitted as an overlay event when enough time has
 * passed since the last one. The tests check these effects separately, so a failure in one is seen
 * not to disturb the others.
 */
#include "audio/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/testing/manual_clock.h"
#include "framework/testing/testing_app.h"

namespace quillo::audio {
namespace {

using namespace std::chrono_literals;
using framework::testing::TestingApp;
using testing::ManualClock;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct LevelCase {
  const char* name;
  std::vector<float> block;
  float level;  // NaN: the level is not a number
};

// For the steady block the level is twelve times the value, 0.05 giving 0.6; the loud and quiet
// blocks further down follow the same ratio, 0.01 giving 0.12.
TEST(BlockLevel, Table) {
  const LevelCase cases[] = {
      {"silence", {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
      {"a peak of 0.25 saturates whatever the rms", {0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f},
      {"a negative peak counts by its size", {-0.3f}, 1.0f},
      {"a steady 0.05", std::vector<float>(480, 0.05f), 0.6f},
      {"a NaN value spoils the rms but not the peak", {kNaN, 0.01f}, kNaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float level = block_level(c.block);
    // NaN compares unequal to everything, itself included, so a tolerance check could not confirm
    // it.
    if (std::isnan(c.level)) {
      EXPECT_TRUE(std::isnan(level));
    } else {
      EXPECT_NEAR(level, c.level, 1e-5f);
    }
  }
}

class LevelMeter : public ::testing::Test {
 protected:
  // The last emit starts at the clock's current time, so the throttle runs from construction and a
  // block at 0 ms emits nothing. The sender is moved into the state, which leaves no other copy to
  // keep the channel open once the callback drops it.
  LevelMeter() {
    state.app = app;
    state.clock = clock;
    state.is_capturing = std::make_shared<std::atomic<bool>>(true);
    state.samples = std::make_shared<Guarded<std::vector<float>>>();
    state.last_level_emit = clock->now();
    auto [tx, rx] = make_channel<FirstAudio>(1);
    state.first_audio_tx = std::move(tx);
    first_audio = std::move(rx);
  }

  // The levels emitted so far, in order.
  std::vector<double> levels() const {
    std::vector<double> found;
    for (const auto& event : app->events()) {
      EXPECT_EQ(event.event, "overlay:level");
      found.push_back(event.payload.at("level").get<double>());
    }
    return found;
  }

  std::vector<float> stored() { return *state.samples->read(); }

  std::shared_ptr<TestingApp> app = TestingApp::create();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  CaptureCallbackState state;
  Receiver<FirstAudio> first_audio;
};

// With 10 ms blocks the emits fall at 20, 40 and 60 ms, since 10 ms is below the limit. The pairs
// are quiet and loud, loud and quiet, quiet and quiet, giving 0.6, 0.6 and 0.12; the last value
// shows that the maximum starts afresh after each emit. Storing is not throttled: six blocks of 4
// make 24 samples.
TEST_F(LevelMeter, BlocksEvery10msGiveAnEventEverySecondBlockWithTheHigherLevel) {
  const std::vector<float> loud(4, 0.05f);   // level 0.6
  const std::vector<float> quiet(4, 0.01f);  // level 0.12
  const std::vector<float> blocks[] = {quiet, loud, loud, quiet, quiet, quiet};
  for (const auto& block : blocks) {
    clock->advance(10ms);
    on_input_data(state, block);
  }
  auto emitted = levels();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_NEAR(emitted[0], 0.6, 1e-6);
  EXPECT_NEAR(emitted[1], 0.6, 1e-6);
  EXPECT_NEAR(emitted[2], 0.12, 1e-6);
  EXPECT_EQ(stored().size(), 24u);
}

TEST_F(LevelMeter, ThrottleCountsWholeMillisecondsAndNeedsMoreThan15) {
  const std::vector<float> block(4, 0.05f);
  // 15.9 ms counts as 15 whole milliseconds, which is not more than 15; the next 100 us make it
  // 16.
  clock->advance(15ms + 900us);
  on_input_data(state, block);
  EXPECT_TRUE(levels().empty());
  clock->advance(100us);  // 16 ms since the stream was built
  on_input_data(state, block);
  EXPECT_EQ(levels().size(), 1u);
}

TEST_F(LevelMeter, TheLevelIsWrittenWithTheDigitsOfA32BitFloat) {
  clock->advance(20ms);
  on_input_data(state, std::vector<float>(4, 0.05f));
  ASSERT_EQ(app->events().size(), 1u);
  // Widening the 32-bit 0.6 to a double directly would print 0.6000000238418579, so the exact text
  // matters.
  EXPECT_EQ(app->events()[0].payload.dump(), R"({"level":0.6})");
}

TEST_F(LevelMeter, ANaNLevelLeavesThePendingLevelAlone) {
  // Arrives at 0 ms, so its 0.6 stays pending until the NaN block 20 ms later triggers the emit.
  on_input_data(state, std::vector<float>(4, 0.05f));
  clock->advance(20ms);
  on_input_data(state, std::vector<float>{kNaN, 0.0f});
  ASSERT_EQ(levels().size(), 1u);
  EXPECT_NEAR(levels()[0], 0.6, 1e-6);
}

TEST_F(LevelMeter, TheFirstStoredBlockSignalsOnceEvenWhenSilent) {
  on_input_data(state, std::vector<float>{0.0f, 0.0f});
  EXPECT_EQ(first_audio.receive_for(0ms).status, Received::Value);
  on_input_data(state, std::vector<float>{0.0f, 0.0f});
  // The sender went with the first signal: nothing more can come.
  EXPECT_EQ(first_audio.receive_for(0ms).status, Received::Closed);
}

TEST_F(LevelMeter, EmptyBlocksAndBlocksWhileNotCapturingChangeNothing) {
  clock->advance(20ms);
  on_input_data(state, std::vector<float>{});
  state.is_capturing->store(false);
  on_input_data(state, std::vector<float>{0.5f, 0.5f});
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(levels().empty());
  // TimedOut and not Closed: the sender is still held, so the first block that is really stored
  // can signal.
  EXPECT_EQ(first_audio.receive_for(0ms).status, Received::TimedOut);
}

TEST_F(LevelMeter, AFailedEmitDoesNotStopStoring) {
  app->fail_emits("no event bus");
  clock->advance(20ms);
  on_input_data(state, std::vector<float>{0.1f, 0.2f});
  clock->advance(20ms);
  on_input_data(state, std::vector<float>{0.3f});
  // Both emits failed, yet the samples of both blocks are there in order.
  EXPECT_EQ(stored(), (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

}  // namespace
}  // namespace quillo::audio
