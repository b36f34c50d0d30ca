// The overlay's window code on the gtk backend, with a real pointer on the test environment's
// display and a page that reports what WebKit tells it about the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "framework/gtk/gtk_app.h"
#include "overlay/hit_regions.h"
#include "overlay/overlay_window.h"
#include "platform/linux_desktop.h"

// Last: its macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace quillo::overlay {
namespace {

using namespace std::chrono_literals;
using framework::App;
using framework::AppBuilder;
using framework::CommandInvocation;
using framework::Json;

// What the page heard of the pointer entering and leaving it, in the order it came.
struct PointerReports {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Json> seen;

  void add(Json crossing) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(crossing));
    changed.notify_all();
  }
  // The first report of this kind from `from` on, or null after the limit.
  Json first(const std::string& kind, std::size_t from = 0) {
    std::unique_lock lock(mutex);
    Json found;
    changed.wait_for(lock, 20s, [&] {
      for (std::size_t i = from; i < seen.size(); ++i)
        if (seen[i]["kind"] == kind) return found = seen[i], true;
      return false;
    });
    return found;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

// The window's size on the X server, read over a connection of the test's own.
framework::PhysicalSize x_size(framework::NativeWindowHandle window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display, static_cast<::Window>(window), &root, &x, &y, &width, &height, &border, &depth);
  XCloseDisplay(display);
  return {width, height};
}

// Whether the X server has the pointer in this top-level window (its input shape counts).
bool pointer_in(framework::NativeWindowHandle window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask);
  XCloseDisplay(display);
  return child == static_cast<::Window>(window);
}

void warp_pointer(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  XCloseDisplay(display);
}

constexpr const char* kPage = R"(<!doctype html><body style="margin:0"><div id="area" style="position:fixed;inset:0"></div>
<script>
const ipc = window.__QUILLO_IPC__;
const report = (kind) => (event) => ipc.invoke('pointer', { kind, x: event.clientX, y: event.clientY });
area.addEventListener('mouseenter', report('enter'));
area.addEventListener('mouseleave', report('leave'));
ipc.invoke('ready');
</script></body>)";

// The page asks for a window twice as tall for the dock's menu and back, three times, while the
// pointer rests on the dock (moving a pixel after each change): the X server keeps the pointer in
// the window throughout, and the first time the page hears of it leaving is when it really goes,
// far to the left of the window.
TEST(OverlayOnGtk, ThePointerRestingOnTheDockStaysInWhileTheWindowGrowsAndShrinks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  char pattern[] = "/tmp/quillo-overlay-gtk-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.overlay-gtk-test";
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  config.serve = [](std::string_view) -> Result<context::ServedAsset> {
    std::string_view page(kPage);
    return context::ServedAsset{std::vector<std::uint8_t>(page.begin(), page.end()), "text/html", std::nullopt};
  };
  context::WindowSpec spec;
  spec.label = kOverlayLabel;
  spec.url = "overlay.html";
  spec.width = 360;
  spec.height = 96;
  spec.resizable = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.visible = false;
  config.windows = {spec};

  auto desktop = std::make_shared<platform::LinuxDesktop>();
  std::shared_ptr<platform::Platform> platform = platform::LinuxDesktop::platform_of(desktop);
  OverlayState state;
  platform::ForegroundMemory foreground;
  PointerReports pointer;
  Json first_leave;
  std::vector<framework::PhysicalSize> sizes;
  std::vector<bool> kept_in;
  AppBuilder builder;
  builder.setup([&](App& app) {
    desktop->attach(app.shared_from_this());
    std::weak_ptr<App> weak = app.shared_from_this();
    std::thread([weak] {
      std::this_thread::sleep_for(90s);
      if (auto app = weak.lock()) app->exit(99);
    }).detach();
    return Result<void>{};
  });
  builder.invoke_handler([&](CommandInvocation& call) {
    if (call.name == "pointer") {
      pointer.add(std::get<Json>(call.body));
      call.responder->resolve(Json());
      return true;
    }
    if (call.name != "ready") return false;
    call.responder->resolve(Json());
    std::thread([&, app = call.app] {
      auto window = app->get_window(kOverlayLabel);
      // The dock's region at the bottom of a 360 × 96 window at the bottom of the screen.
      EXPECT_TRUE(set_overlay_layout(*app, state, *platform, 190, 90, OverlayPlacement::BottomCenter));
      EXPECT_TRUE(show_overlay(*app, state, foreground, *platform));
      EXPECT_TRUE(set_overlay_hit_regions(*app, state, *platform, {{121, 46, 119, 38, 18}}));
      auto at = window->outer_position().value();
      warp_pointer(at.x + 180, at.y + 65);
      EXPECT_FALSE(pointer.first("enter").is_null()) << "the pointer never entered the dock";

      auto handle = window->native_handle().value();
      for (int round = 0; round < 3; ++round) {
        for (double height : {207.0, 90.0}) {
          EXPECT_TRUE(set_overlay_layout(*app, state, *platform, 280, height, OverlayPlacement::BottomCenter));
          // A round trip to the X server (the position is read from it): it has carried out every
          // request above, so whatever they made the page hear comes before the real leave below.
          (void)window->outer_position();
          sizes.push_back(x_size(handle));
          // The hand on the mouse moves it a pixel: X finds the pointer's window anew.
          warp_pointer(at.x + 180 + (round + (height > 100)) % 2, at.y + 65);
          kept_in.push_back(pointer_in(handle));
        }
      }
      warp_pointer(0, at.y + 65);
      first_leave = pointer.first("leave");
      app->exit(0);
    }).detach();
    return true;
  });

  Result<int> code = framework::gtk::run_gtk_app(builder, config);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  const framework::PhysicalSize tall{360, 207}, short_one{360, 96};
  EXPECT_EQ(sizes, (std::vector<framework::PhysicalSize>{tall, short_one, tall, short_one, tall, short_one}));
  EXPECT_EQ(kept_in, std::vector<bool>(6, true));
  ASSERT_FALSE(first_leave.is_null()) << "no leave reported";
  // Where the pointer went: left of the window (a leave inside it would be one the window's
  // changes caused).
  EXPECT_LT(first_leave["x"].get<double>(), 0) << first_leave.dump();
}

}  // namespace
}  // namespace quillo::overlay
