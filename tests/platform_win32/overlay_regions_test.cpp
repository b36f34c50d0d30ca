// The overlay's hit regions as the page sets them: the command's row, its body and the Regions
// and Windowing backends, once on the in-memory model and once on a real window, with the same
// table of calls. The window ends up non-activating, topmost and shaped to the union of the
// page's boxes; a window that is gone gives the system's text.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "commands/dispatch.h"
#include "framework/testing/testing_app.h"
#include "overlay/layout.h"
#include "overlay/overlay_commands.h"
#include "platform/memory_system.h"
#include "platform/win32/win32_system.h"
#include "tests/platform_win32/win32_scene.h"

namespace quillo::overlay {
namespace {

using platform::NativeWindowHandle;
using platform::RegionShape;

// The system beside the program: the overlay's native window and what can be read of it.
class System {
 public:
  // The fixture owns the backend through a pointer to this base, so without a virtual destructor
  // Win32Backend's own would not run and its window would outlive the test.
  virtual ~System() = default;
  virtual platform::Platform& platform() = 0;
  virtual NativeWindowHandle overlay_window() = 0;
  virtual void destroy_overlay_window() = 0;
  virtual bool topmost() = 0;
  virtual bool region_is(const std::vector<RegionShape>& shapes) = 0;
};

class MemoryBackend final : public System {
 public:
  MemoryBackend() { system_.adopt_window(kOverlay, u"Quillo"); }
  platform::Platform& platform() override { return platform_; }
  // set_regions asks for this handle before every call, so after destroy_overlay_window the next
  // command aims at 0x5002, which was never adopted.
  NativeWindowHandle overlay_window() override { return destroyed_ ? kGone : kOverlay; }
  // The model knows no window under the handle the framework now gives.
  void destroy_overlay_window() override { destroyed_ = true; }
  bool topmost() override { return system_.topmost(kOverlay); }
  bool region_is(const std::vector<RegionShape>& shapes) override {
    // The shapes must match in number and order, and the model must also count no live region left
    // over.
    return system_.window_region(kOverlay) == shapes && system_.live_regions() == 0;
  }

 private:
  static constexpr NativeWindowHandle kOverlay = 0x5001, kGone = 0x5002;
  // Members are initialised in the order they are declared: the system is built from the clock,
  // and the platform from both, so this order must stay.
  platform::ManualClock clock_;
  platform::MemorySystem system_{clock_};
  platform::Platform platform_{system_, system_, system_, clock_};
  bool destroyed_ = false;
};

class Win32Backend final : public System {
 public:
  // The IsWindow test inside makes this a no-op when the test has already destroyed the window.
  ~Win32Backend() override { destroy_overlay_window(); }
  platform::Platform& platform() override { return system_.platform; }
  // The value stays the same after the window is destroyed, so a later command reaches the system
  // with a handle that no longer names a window.
  NativeWindowHandle overlay_window() override { return reinterpret_cast<NativeWindowHandle>(overlay_); }
  void destroy_overlay_window() override {
    if (::IsWindow(overlay_)) ::DestroyWindow(overlay_);
  }
  bool topmost() override { return (::GetWindowLongPtrW(overlay_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
  bool region_is(const std::vector<RegionShape>& shapes) override {
    return platform::win32::testing::window_region_is(overlay_, shapes);
  }

 private:
  platform::win32::Win32Platform system_;
  HWND overlay_ = platform::win32::testing::make_hidden_window();
};

using SystemFactory = std::function<std::unique_ptr<System>()>;

// The program's three windows, the overlay's native handle taken from the system, and the
// overlay's command rows behind the dispatcher.
class OverlayRegionsTable : public ::testing::TestWithParam<std::pair<const char*, SystemFactory>> {
 protected:
  void SetUp() override {
    // The backend comes first because the app's state is given the address of its platform below.
    system_ = GetParam().second();
    framework::AppBuilder builder;
    builder.invoke_handler(
        [this](framework::CommandInvocation& call) { return commands::dispatch_command(table_, pool_, call); });
    app_ = framework::testing::TestingApp::start(builder, {}).first;
    for (const char* label : {"main", "overlay", "notes"}) {
      context::WindowSpec spec;
      spec.label = label;
      spec.visible = false;
      ASSERT_TRUE(app_->create_window(spec));
    }
    app_->state().manage(std::make_shared<OverlayState>());
    // An empty owner makes this shared pointer non-owning: the platform stays a member of the
    // backend, which must therefore outlive the app.
    app_->state().manage(std::shared_ptr<platform::Platform>(std::shared_ptr<void>(), &system_->platform()));
  }
  void TearDown() override {
    // The app goes before the backend, since its state still points at the backend's platform.
    app_.reset();
    system_.reset();
  }

  System& system() { return *system_; }
  std::string set_regions(const OrderedJson& regions) {
    // Set afresh on each call, so a window destroyed between two calls is seen by the second.
    app_->window("overlay")->handle = system_->overlay_window();
    auto settled = app_->invoke("set_overlay_hit_regions", OrderedJson{{"regions", regions}}, "overlay");
    if (!settled) return "not found";
    // The value is dumped as JSON: a null result reads "ok null", and an error text keeps its
    // quotation marks.
    return (settled->resolved ? "ok " : "rejected ") + settled->value.dump();
  }

 private:
  commands::CommandTable table_{{overlay_command_rows()}};
  commands::TaskPool pool_;
  std::unique_ptr<System> system_;
  std::shared_ptr<framework::testing::TestingApp> app_;
};

OrderedJson box(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, std::int64_t radius) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"radius", radius}};
}

// Edges and ellipses stop here: 2147483000 + 1000 would pass it and is cut to 2147483647, while
// twice the radius 1073741823 is 2147483646 and still fits.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST_P(OverlayRegionsTable, TheWindowTakesTheUnionOfThePagesBoxes) {
  const struct {
    const char* name;
    OrderedJson regions;
    // Left, top, right, bottom, then the corner ellipse's width and height, each twice the radius:
    // box(130, 40, 100, 40, 20) gives 130 + 100 = 230, 40 + 40 = 80 and 2 * 20 = 40.
    std::vector<RegionShape> shapes;
  } cases[] = {
      {"the dock and its menu",
       OrderedJson::array({box(130, 40, 100, 40, 20), box(80, 90, 200, 120, 12)}),
       {{130, 40, 230, 80, 40, 40}, {80, 90, 280, 210, 24, 24}}},
      {"empty boxes are skipped, corners of radius 0 or less are square",
       OrderedJson::array(
           {box(0, 0, 0, 50, 5), box(10, 60, 30, 0, 0), box(110, 0, 50, 40, 0), box(-5, -5, 10, 10, -3)}),
       {{110, 0, 160, 40, 0, 0}, {-5, -5, 5, 5, 0, 0}}},
      {"nothing clickable", OrderedJson::array(), {}},
      {"edges saturate and huge radii take the largest ellipse",
       OrderedJson::array({box(200, 0, 10, 10, 2'000'000'000), box(300, 0, 10, 10, 1'073'741'823),
                           box(2'147'483'000, 0, 1000, 10, 0)}),
       {{200, 0, 210, 10, kMax, kMax},
        {300, 0, 310, 10, 2'147'483'646, 2'147'483'646},
        {2'147'483'000, 0, kMax, 10, 0, 0}}},
  };
  // The cases share one window, so each also shows that a new list replaces the one before; the
  // empty list must clear the shapes of the second case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set_regions(c.regions), "ok null");
    EXPECT_TRUE(system().region_is(c.shapes));
    EXPECT_TRUE(system().platform().windowing.extended_style(system().overlay_window()) & platform::kNoActivateStyle);
    EXPECT_TRUE(system().topmost());
  }
}

TEST_P(OverlayRegionsTable, AWindowThatIsGoneGivesTheSystemsText) {
  // This first call succeeds, so the rejection below can only come from the window's destruction.
  ASSERT_EQ(set_regions(OrderedJson::array({box(0, 0, 10, 10, 4)})), "ok null");
  system().destroy_overlay_window();
  std::string answer = set_regions(OrderedJson::array({box(0, 0, 20, 20, 4)}));
  // 0x80070578 wraps Win32 error 1400 (0x578), an invalid window handle. The wording before it is
  // left unchecked, and both backends must give the same code.
  EXPECT_TRUE(answer.starts_with("rejected \"") && answer.ends_with(". (0x80070578)\"")) << answer;
}

// The parameters are factories, not objects, so SetUp builds a fresh backend for each test and a
// window destroyed in one does not affect another.
INSTANTIATE_TEST_SUITE_P(
    Backends, OverlayRegionsTable,
    ::testing::Values(std::pair<const char*, SystemFactory>{"memory",
                                                            [] { return std::make_unique<MemoryBackend>(); }},
                      std::pair<const char*, SystemFactory>{"win32", [] { return std::make_unique<Win32Backend>(); }}),
    [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace quillo::overlay
