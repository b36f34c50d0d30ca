/*
 * Exercises the channel pair that make_channel returns: values come out in order, and each half
 * learns when the other is gone. Channels of capacity 1 are used the way a reply to a command is,
 * with one value, a time limit and either side free to give up. Limits such as 10 s are upper
 * bounds that a passing run does not reach.
 */
#include "audio/channels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillo::audio {
namespace {

using namespace std::chrono_literals;

TEST(Channels, CommandQueueKeepsOrderAndClosesWhenEverySenderIsGone) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> second = tx;
  ASSERT_TRUE(tx.send(1).ok());
  ASSERT_TRUE(second.send(2).ok());
  // Closing one copy leaves the channel open because second still counts as a sender, and the
  // queued values are drained before the closed state shows.
  tx.close();
  ASSERT_TRUE(second.send(3).ok());
  second.close();
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_EQ(rx.receive(), 2);
  EXPECT_EQ(rx.receive(), 3);
  EXPECT_EQ(rx.receive(), std::nullopt);
  EXPECT_EQ(rx.receive_for(1ms).status, Received::Closed);
}

TEST(Channels, SendingToAGoneReceiverFailsWithTheClosedText) {
  auto [tx, rx] = make_channel<int>();
  rx.close();
  Status sent = tx.send(1);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "sending on a closed channel");
}

TEST(Channels, ReceiveWithATimeLimitWaitsForALateValue) {
  auto [tx, rx] = make_channel<int>();
  // Holds the late send back until the 1 ms wait has expired, so 7 cannot arrive early.
  std::promise<void> go;
  std::thread late([tx = std::move(tx), ready = go.get_future()]() mutable {
    ready.wait();
    std::this_thread::sleep_for(20ms);
    (void)tx.send(7);
  });
  EXPECT_EQ(rx.receive_for(1ms).status, Received::TimedOut);
  go.set_value();
  auto receipt = rx.receive_for(10s);
  late.join();
  EXPECT_EQ(receipt.status, Received::Value);
  EXPECT_EQ(receipt.value, 7);
}

TEST(Channels, AReplyWaiterThatGaveUpRefusesTheLateReply) {
  auto [tx, rx] = make_channel<int>(1);
  // With close_on_timeout the expired wait also closes the receiver, so the late sender gets an
  // error.
  EXPECT_EQ(rx.receive_for(1ms, /*close_on_timeout=*/true).status, Received::TimedOut);
  EXPECT_EQ(tx.send(1).error(), "sending on a closed channel");
}

TEST(Channels, AReplySenderDroppedWithoutAValueIsSeenAtOnce) {
  auto [tx, rx] = make_channel<int>(1);
  std::thread dropper([tx = std::move(tx)]() mutable { tx.close(); });
  dropper.join();
  EXPECT_EQ(rx.receive_for(10s).status, Received::Closed);
}

TEST(Channels, AFullBoundedChannelRefusesWithoutBlocking) {
  auto [tx, rx] = make_channel<int>(1);
  EXPECT_TRUE(tx.send(1).ok());
  EXPECT_FALSE(tx.send(2).ok());
  EXPECT_EQ(rx.receive_for(0ms).value, 1);
}

}  // namespace
}  // namespace quillo::audio
