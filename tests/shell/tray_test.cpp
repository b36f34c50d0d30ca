// The tray: what it is built from, its menu, and the clicks that raise the main window with
// the 500 ms guard (the wait is a gate the test opens; nothing sleeps).
#include "shell/tray.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "framework/testing/testing_app.h"

namespace quillo::shell {
namespace {

using namespace std::chrono_literals;
using framework::ButtonState;
using framework::MouseButton;
using framework::TrayIconEvent;
using framework::testing::TestingApp;

// The main window starts hidden, as it would be while the program lives in the tray.
std::shared_ptr<TestingApp> app_with_main() {
  auto app = TestingApp::create();
  framework::WindowSpec main;
  main.label = "main";
  main.visible = false;
  EXPECT_TRUE(app->create_window(main));
  return app;
}

// Counts raises by their "show" calls, since a raise makes exactly one. Clicks and the menu item
// both add to the count.
int raises(TestingApp& app) {
  int shows = 0;
  for (const std::string& call : app.window("main")->calls()) shows += call == "show";
  return shows;
}

// Polls for work done on another thread: up to 500 tries 10 ms apart, so about five seconds before
// giving up, and an early return as soon as the condition holds. The last check covers a change
// during the final sleep.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Stands in for the sleep: records each wait and holds the thread until the test opens it. The
// click threads share it, so it outlives the test that made it.
class Gate : public std::enable_shared_from_this<Gate> {
 public:
  // The returned function owns a reference to the gate, so the gate must itself be held by a
  // shared_ptr; shared_from_this throws otherwise.
  Sleeper sleeper() {
    return [self = shared_from_this()](std::chrono::milliseconds duration) {
      std::unique_lock lock(self->mutex_);
      // Recorded before blocking, so a test can see the wait in waits() while the thread is still
      // held.
      self->waits_.push_back(duration);
      self->changed_.notify_all();
      // The wait gives up the mutex while blocked, which lets waits() and open() take it. With the
      // gate already open it returns at once.
      self->changed_.wait(lock, [&] { return self->open_; });
    };
  }
  // Nothing closes the gate again, so later waits pass straight through as well.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Hands out a copy made under the lock, because a click thread may be appending at the same
  // time.
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::milliseconds> waits_;
  bool open_ = false;
};

TEST(BuildTray, IconTooltipAndTwoItemsWithTheirOwnIdentifiers) {
  auto app = app_with_main();
  // One pixel of four bytes. They are static because the icon points at them: the check below
  // compares the address, not the contents.
  static const std::uint8_t pixels[4] = {1, 2, 3, 4};
  app->window_icon = {pixels, 1, 1};
  ASSERT_TRUE(build_tray(*app));
  auto tray = app->testing_tray().built();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Quillo");
  EXPECT_EQ(tray->icon.rgba.data(), pixels);
  ASSERT_EQ(tray->menu.items.size(), 2u);
  EXPECT_EQ(tray->menu.items[0].text, "Show Quillo");
  EXPECT_EQ(tray->menu.items[1].text, "Quit");
  EXPECT_TRUE(tray->menu.items[0].enabled && tray->menu.items[1].enabled);
  EXPECT_NE(tray->menu.items[0].id, tray->menu.items[1].id);

  // Items are told apart by identifier: an unknown one does nothing.
  app->testing_tray().choose("no such item");
  EXPECT_EQ(raises(*app), 0);
  // No value means that no exit was requested, which differs from an exit with code 0.
  EXPECT_EQ(app->exit_code(), std::nullopt);
  app->testing_tray().choose(tray->menu.items[0].id);
  EXPECT_EQ(app->window("main")->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  app->testing_tray().choose(tray->menu.items[1].id);
  EXPECT_EQ(app->exit_code(), 0);
}

TEST(BuildTray, EachFailingStepFailsIt) {
  // One step fails per round. The error text must come through unchanged, and no half-made tray
  // may be left behind.
  for (const char* step : {"create_menu_item", "create_menu", "build_tray"}) {
    auto app = app_with_main();
    app->testing_tray().fail(step, std::string(step) + " failed");
    Status built = build_tray(*app);
    ASSERT_FALSE(built) << step;
    EXPECT_EQ(built.error(), std::string(step) + " failed");
    EXPECT_FALSE(app->testing_tray().built());
  }
}

TEST(BuildTray, ShowQuilloIgnoresFailingWindowOperationsAndAMissingWindow) {
  auto app = app_with_main();
  ASSERT_TRUE(build_tray(*app));
  // Items are chosen by identifier, so it is read from the built menu instead of being assumed.
  auto show = app->testing_tray().built()->menu.items[0].id;
  app->window("main")->fail("show", "cannot show");
  app->testing_tray().choose(show);
  EXPECT_EQ(app->window("main")->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  auto bare = TestingApp::create();
  // This app has no window at all; the choice below only has to return.
  ASSERT_TRUE(build_tray(*bare));
  bare->testing_tray().choose(bare->testing_tray().built()->menu.items[0].id);
}

TEST(TrayIconEvents, OnlyALeftButtonReleaseRaisesTheMainWindow) {
  const struct {
    const char* what;
    TrayIconEvent event;
    bool raises;
  } rows[] = {
      {"left release", {TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up}, true},
      {"left press", {TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Down}, false},
      {"right release", {TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Up}, false},
      {"middle release", {TrayIconEvent::Kind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {"double click", {TrayIconEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {"enter", {TrayIconEvent::Kind::Enter}, false},
      {"move", {TrayIconEvent::Kind::Move}, false},
      {"leave", {TrayIconEvent::Kind::Leave}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto app = app_with_main();
    // The guard flag: set while a click is being handled and cleared after the wait. It is shared
    // because the click thread still uses it after the handler has returned.
    auto busy = std::make_shared<std::atomic<bool>>(false);
    auto gate = std::make_shared<Gate>();
    // Opened beforehand, so the guard ends without a real 500 ms delay.
    gate->open();
    on_tray_icon_event(*app, row.event, busy, gate->sleeper());
    if (row.raises) {
      // Waiting for busy to clear as well means the click thread has finished its raise, so the
      // full call list can be compared next.
      EXPECT_TRUE(eventually([&] { return raises(*app) == 1 && !busy->load(); }));
      EXPECT_EQ(app->window("main")->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    } else {
      // That nothing happens cannot be polled for, so a wrongly started thread gets 20 ms to show
      // itself.
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(raises(*app), 0);
      EXPECT_FALSE(busy->load());
    }
  }
}

TEST(TrayIconEvents, ClicksDuringTheGuardAreIgnoredAndTheMenuIsNotGuarded) {
  auto app = app_with_main();
  auto busy = std::make_shared<std::atomic<bool>>(false);
  auto gate = std::make_shared<Gate>();
  const TrayIconEvent left_release{TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up};

  // The gate is still closed, so this click's thread stays inside its guard until the test opens
  // it.
  on_tray_icon_event(*app, left_release, busy, gate->sleeper());
  // The wait comes after the raise, so once it is recorded the window calls are complete and the
  // count below is stable.
  ASSERT_TRUE(eventually([&] { return gate->waits().size() == 1; }));
  EXPECT_EQ(gate->waits()[0], 500ms) << "the wait follows the raise";
  EXPECT_EQ(raises(*app), 1);
  EXPECT_TRUE(busy->load());

  // The second click of a double click, within the guard: ignored.
  on_tray_icon_event(*app, left_release, busy, gate->sleeper());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(raises(*app), 1);
  EXPECT_EQ(gate->waits().size(), 1u);

  // "Show Quillo" still raises meanwhile.
  on_tray_menu_event(*app, {"show-id"}, {"show-id", "quit-id"});
  // The count goes from 1 to 2 although busy is still set: the menu path does not look at the
  // flag.
  EXPECT_EQ(raises(*app), 2);

  gate->open();
  // The next click must not come before the flag is cleared, or it would be ignored like the
  // second one.
  ASSERT_TRUE(eventually([&] { return !busy->load(); }));
  on_tray_icon_event(*app, left_release, busy, gate->sleeper());
  // The third raise shows that the guard ends with its wait and does not block later clicks.
  EXPECT_TRUE(eventually([&] { return raises(*app) == 3 && !busy->load(); }));
}

TEST(TrayIconEvents, TheBuiltTrayHandsClicksToTheHandler) {
  auto app = app_with_main();
  auto gate = std::make_shared<Gate>();
  gate->open();
  ASSERT_TRUE(build_tray(*app, gate->sleeper()));
  app->testing_tray().deliver_icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Up});
  app->testing_tray().deliver_icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
  // Two deliveries but one raise and one wait: the right button's release started neither.
  EXPECT_TRUE(eventually([&] { return raises(*app) == 1 && gate->waits().size() == 1; }));
}

}  // namespace
}  // namespace quillo::shell
