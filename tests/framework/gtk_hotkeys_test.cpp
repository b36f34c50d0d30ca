// The gtk backend's hotkey service and tray on the test environment's X display: keys come from
// xdotool (the XTest extension), like a person's key strokes, and another X client plays the
// program that already holds a combination. ctest runs the cases side by side on one display,
// so each case grabs chords of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/gtk/gtk_app.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace quillo::framework::gtk {
namespace {

using namespace std::chrono_literals;
// A mask of 0 means the bare key with no modifiers. Messages show a chord in readable form: kAltX,
// made of kChordAlt and "KeyX", appears as "Alt+X" in the expected texts below.
const KeyChord kF6{0, "F6"};
const KeyChord kAltX{kChordAlt, "KeyX"};
const KeyChord kCtrlShiftK{kChordCtrl | kChordShift, "KeyK"};
const KeyChord kF7{0, "F7"};
const KeyChord kF8{0, "F8"};

// One handler call as it was seen: on_event_loop is worked out inside the call itself, because
// afterwards nothing tells which thread made it.
struct Delivery {
  KeyChord chord;
  KeyState state;
  bool on_event_loop;
};

// Each case fills builder_ with a setup function and runs the app on config_ until something calls
// exit. Handlers and helper threads meet in deliveries_, which is guarded by mutex_ and announced
// through changed_.
class GtkHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quillo-hotkeys-test.XXXXXX";
    folder_ = mkdtemp(pattern);
    config_.identifier = "com.quillo.hotkeys-test";
    config_.data_dir = folder_ / "data";
    config_.cache_dir = folder_ / "cache";
    config_.runtime_dir = folder_ / "runtime";
    builder_.add_service(Service::GlobalShortcuts);
  }
  void TearDown() override {
    std::error_code ignored;
    // TearDown also runs after a skipped SetUp, when folder_ is still empty. The error_code
    // overload keeps a failed removal from throwing.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // The handler holds a pointer to the fixture and takes the lock because presses and releases
  // arrive on different threads.
  HotkeyHandler recorder() {
    return [this](App&, const KeyChord& chord, KeyState state) {
      std::lock_guard lock(mutex_);
      deliveries_.push_back({chord, state, std::this_thread::get_id() == loop_thread_});
      changed_.notify_all();
    };
  }
  // The predicate is checked before the first wait, so deliveries that came earlier count. Returns
  // false if fewer than count have arrived after 10 seconds.
  bool wait_for_deliveries(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return deliveries_.size() >= count; });
  }
  // A failing ASSERT_EQ returns from this helper only; the calling thread carries on with its next
  // step.
  static void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

  std::filesystem::path folder_;
  GtkAppConfig config_;
  AppBuilder builder_;
  // Taken when the fixture is constructed, on the thread that later calls run_gtk_app, which is
  // where the loop is expected to run.
  std::thread::id loop_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> deliveries_;
};

TEST_F(GtkHotkeysTest, AHeldKeyGivesOnePressOnTheLoopAndOneReleaseOnAThreadOfItsOwn) {
  builder_.setup([&](App& app) -> Status {
    if (Status registered = app.hotkeys().register_binding(kF6, recorder()); !registered) return registered;
    if (Status registered = app.hotkeys().register_binding(kCtrlShiftK, recorder()); !registered) return registered;
    // The keys come from a thread of their own so that setup can return and the loop can handle
    // them. The shared pointer keeps the app alive until exit is called.
    std::thread([this, owner = app.shared_from_this()] {
      xdotool("keydown F6");
      std::this_thread::sleep_for(1500ms);  // past the server's auto-repeat delay
      xdotool("keyup F6");
      // Caps Lock on: the grab for that combination answers.
      xdotool("key Caps_Lock key ctrl+shift+k key Caps_Lock");
      // Two chords with a press and a release each make four. The result is dropped because exit
      // must follow in either case, or the run would not end; the size check below reports missing
      // deliveries.
      wait_for_deliveries(4);
      owner->exit(0);
    }).detach();
    return {};
  });
  auto ran = run_gtk_app(builder_, config_);
  ASSERT_TRUE(ran) << ran.error();
  std::lock_guard lock(mutex_);
  // Exactly four: a press repeated while F6 was held down would raise the count. The assertion
  // also guards the indexing below.
  ASSERT_EQ(deliveries_.size(), 4u);
  EXPECT_EQ(deliveries_[0].chord, kF6);
  EXPECT_EQ(deliveries_[0].state, KeyState::Pressed);
  EXPECT_TRUE(deliveries_[0].on_event_loop);
  EXPECT_EQ(deliveries_[1].chord, kF6);
  EXPECT_EQ(deliveries_[1].state, KeyState::Released);
  EXPECT_FALSE(deliveries_[1].on_event_loop);
  EXPECT_EQ(deliveries_[2].chord, kCtrlShiftK);
  EXPECT_EQ(deliveries_[2].state, KeyState::Pressed);
  EXPECT_EQ(deliveries_[3].state, KeyState::Released);
}

TEST_F(GtkHotkeysTest, RegistrationErrorsAndUnregistering) {
  // Another X client holds Alt+X.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  XGrabKey(other, XKeysymToKeycode(other, XK_x), Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  // Waits until the server has handled the grab, so it is in place before the app asks for the
  // same combination.
  XSync(other, False);

  std::vector<std::string> outcomes;
  // Needs no lock: six outcomes are pushed before the thread starts, and the seventh before that
  // thread calls exit.
  auto outcome = [&](Status status) { outcomes.push_back(status ? "ok" : status.error()); };
  builder_.setup([&](App& app) -> Status {
    HotkeyService& hotkeys = app.hotkeys();
    outcome(hotkeys.register_binding(kAltX, recorder()));
    outcome(hotkeys.register_binding(kF7, recorder()));
    // A second registration by the same app fails with a message of its own, unlike the one for a
    // chord held by another program.
    outcome(hotkeys.register_binding(kF7, recorder()));
    outcome(hotkeys.unregister_binding(kF7));
    outcome(hotkeys.unregister_binding(kF7));
    outcome(hotkeys.register_binding(kF7, recorder()));  // free again
    // From another thread the call is carried to the event loop.
    std::thread([&, owner = app.shared_from_this()] {
      outcome(hotkeys.unregister_binding(kF7));
      owner->exit(0);
    }).detach();
    return {};
  });
  auto ran = run_gtk_app(builder_, config_);
  // Closed before the assertion, which would leave the function on failure and keep the grab on
  // the shared display.
  XCloseDisplay(other);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "the shortcut Alt+X is already in use by another program",
                          "ok",
                          "the shortcut F7 is already registered",
                          "ok",
                          "the shortcut F7 is not registered",
                          "ok",
                          "ok",
                      }));
}

TEST_F(GtkHotkeysTest, WithoutTheServiceEveryRegistrationFails) {
  // Used in place of builder_, to which SetUp has already added the shortcut service.
  AppBuilder bare;
  std::optional<std::string> failure;
  bare.setup([&](App& app) -> Status {
    Status registered = app.hotkeys().register_binding(kF8, recorder());
    // Stays empty if the registration succeeds, so the comparison at the end fails then too. Setup
    // still returns success: the missing service fails the call, not the app.
    if (!registered) failure = registered.error();
    app.exit(0);
    return {};
  });
  auto ran = run_gtk_app(bare, config_);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(failure, kHotkeyServiceMissing);
}

TEST_F(GtkHotkeysTest, TheTrayIsBuiltWithoutATrayHost) {
  static const std::vector<std::uint8_t> pixels(32 * 32 * 4, 0x80);
  config_.window_icon = {pixels, 32, 32};
  std::vector<std::string> ids;
  builder_.setup([&](App& app) -> Status {
    auto show = app.tray().create_menu_item("Show", true);
    auto quit = app.tray().create_menu_item("Quit", true);
    if (!show || !quit) return err("no menu item");
    // Copied out because the ids are compared after the run has ended.
    ids = {show->id, quit->id};
    auto menu = app.tray().create_menu({*show, *quit});
    if (!menu) return std::move(menu).take_error();
    Status built = app.tray().build_tray({app.default_window_icon(), *menu, "Tooltip", nullptr, nullptr});
    if (!built) return built;
    Status again = app.tray().build_tray({app.default_window_icon(), *menu, "Tooltip", nullptr, nullptr});
    // An app takes one tray: the second build must fail. EXPECT lets setup go on to exit.
    EXPECT_FALSE(again);
    app.exit(0);
    return {};
  });
  auto ran = run_gtk_app(builder_, config_);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
}

}  // namespace
}  // namespace quillo::framework::gtk
