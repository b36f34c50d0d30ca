// The Win32 window of the framework, real windows under the system's own window manager: the
// window table's three windows, the operations called from another thread, and the events.
#include "framework/win32/win32_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "context/app_context.h"
#include "event_loop.h"
#include "framework/win32/monitors.h"
#include "platform_win32/win32_scene.h"

namespace quillo::framework::win32 {
namespace {

using testing::EventLoopThread;
using testing::Recorder;

// Makes real windows on a loop thread and compares what the system reports for their handles with
// what the window's own methods answer. The fixture creates and releases windows on that thread,
// while the tests call the operations from their own thread and expect the effect to be in place
// when the call returns. Hooks run on the loop thread, so plain variables they share with a test
// are read and changed through loop_.run. Foreground changes and mouse input settle later and are
// polled for instead.
context::AppContext program_context() {
  static const context::AssetTable no_assets{};
  return context::build_app_context(no_assets);
}

// The styles are 32-bit flags in a pointer-sized return value, hence the narrowing. They are read
// from the system at every call, so a check after an operation sees its effect.
DWORD style(HWND window) { return static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)); }
DWORD extended_style(HWND window) { return static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)); }

// The handle is a plain copy that stays usable for IsWindow checks after the window has closed. It
// is null when creation failed.
struct Made {
  std::shared_ptr<Win32Window> window;
  HWND hwnd = nullptr;
};

class Win32WindowTest : public ::testing::Test {
 protected:
  // A Win32 window belongs to the thread that creates it, and its messages are dispatched there,
  // so creation has to happen on the loop thread. A failure is recorded and gives an empty Made;
  // callers must check hwnd before using the window.
  Made make(const WindowSpec& spec, WindowHooks hooks = {}) {
    return loop_.run([&] {
      auto made = Win32Window::create(spec, loop_.main(), std::move(hooks));
      EXPECT_TRUE(made) << (made ? "" : made.error());
      if (!made) return Made{};
      return Made{*made, (*made)->hwnd()};
    });
  }
  // The reference is dropped on the loop thread because DestroyWindow works only on the thread
  // that owns the window. The caller's hwnd keeps its old value.
  void destroy(Made& made) {
    loop_.run([&] { made.window.reset(); });
  }

  EventLoopThread loop_;
};

TEST_F(Win32WindowTest, TheTablesWindowsAreFramelessAndPlacedOnTheirMonitorsWorkArea) {
  const auto context = program_context();
  ASSERT_EQ(context.config.windows.size(), 3u);
  std::vector<Made> windows;
  // All the windows exist together before the first is checked, so making a later one must not
  // disturb an earlier one.
  for (const WindowSpec& spec : context.config.windows) windows.push_back(make(spec));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const WindowSpec& spec = context.config.windows[i];
    HWND hwnd = windows[i].hwnd;
    ASSERT_TRUE(hwnd) << spec.label;
    SCOPED_TRACE(spec.label);
    EXPECT_TRUE(style(hwnd) & WS_POPUP);
    // WS_CAPTION is two bits, the border and the dialog frame; this passes only when both are
    // clear.
    EXPECT_FALSE(style(hwnd) & WS_CAPTION);
    // A resizable window keeps the sizing style even without a visible frame; the equal outer and
    // client widths below show that it takes no room.
    EXPECT_EQ((style(hwnd) & WS_THICKFRAME) != 0, spec.resizable);
    EXPECT_EQ((extended_style(hwnd) & WS_EX_TOPMOST) != 0, spec.always_on_top);
    // The two taskbar styles are opposites here: a window has exactly one of them, chosen by
    // skip_taskbar.
    EXPECT_EQ((extended_style(hwnd) & WS_EX_TOOLWINDOW) != 0, spec.skip_taskbar);
    EXPECT_EQ((extended_style(hwnd) & WS_EX_APPWINDOW) != 0, !spec.skip_taskbar);
    EXPECT_EQ(::IsWindowVisible(hwnd) != FALSE, spec.visible);
    Window& window = *windows[i].window;
    EXPECT_EQ(window.label(), spec.label);
    EXPECT_EQ(window.is_visible().value(), spec.visible);
    auto monitor = window.current_monitor().value();
    ASSERT_TRUE(monitor);
    const double scale = window.scale_factor().value();
    EXPECT_EQ(scale, monitor->scale_factor);
    // The whole window is client area: the inner size is the table's, in the monitor's pixels.
    RECT outer{}, client{};
    ::GetWindowRect(hwnd, &outer);
    ::GetClientRect(hwnd, &client);
    // A client rectangle starts at (0, 0), so its right edge is the width. A table width of 400 at
    // a scale of 1.5 must give 600 pixels.
    EXPECT_EQ(client.right, std::lround(spec.width * scale));
    EXPECT_EQ(client.bottom, std::lround(spec.height * scale));
    EXPECT_EQ(outer.right - outer.left, client.right);
    auto size = window.inner_size().value();
    EXPECT_EQ(size, (PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)}));
    const auto& area = *monitor;
    const int area_left = area.work_area_position.x, area_top = area.work_area_position.y;
    const int area_right = area_left + static_cast<int>(area.work_area_size.width);
    const int area_bottom = area_top + static_cast<int>(area.work_area_size.height);
    EXPECT_GE(outer.left, area_left);
    EXPECT_GE(outer.top, area_top);
    // Right and bottom edges are exclusive, so a window may end exactly on the work area's edge.
    EXPECT_LE(outer.right, area_right);
    EXPECT_LE(outer.bottom, area_bottom);
    if (spec.center) {
      // The sum of two edges is twice the centre, which avoids halves. For a 401 pixel window in
      // an area from 0 to 1920, left 759 and right 1160 add up to 1919, one off 1920: the most
      // that rounding can cost.
      EXPECT_LE(std::abs((outer.left + outer.right) - (area_left + area_right)), 1);
      EXPECT_LE(std::abs((outer.top + outer.bottom) - (area_top + area_bottom)), 1);
    }
    EXPECT_EQ(window.outer_position().value(), (PhysicalPosition{outer.left, outer.top}));
    EXPECT_EQ(window.native_handle().value(), reinterpret_cast<NativeWindowHandle>(hwnd));
  }
  // The primary monitor holds the point (0, 0) and its work area lies inside it.
  auto primary = windows[0].window->primary_monitor().value();
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->position, (PhysicalPosition{0, 0}));
  EXPECT_GT(primary->size.width, 0u);
  EXPECT_LE(primary->work_area_size.width, primary->size.width);
  EXPECT_LE(primary->work_area_size.height, primary->size.height);
  for (Made& made : windows) destroy(made);
}

TEST_F(Win32WindowTest, OperationsFromAnotherThreadChangeTheWindow) {
  WindowSpec spec = program_context().config.windows.at(0);  // main: resizable, limited in size
  Made made = make(spec);
  ASSERT_TRUE(made.hwnd);
  Window& window = *made.window;
  HWND hwnd = made.hwnd;
  // The first value() unwraps the result and the second the optional monitor. It is read once,
  // before the steps, and the maximize step measures against it.
  auto monitor = window.current_monitor().value().value();
  // An operation and the condition that must hold as soon as it has returned; nothing waits in
  // between. The steps share one window and build on each other, so their order matters:
  // "unminimize again" meets a window already restored and must leave it neither minimized nor
  // maximized.
  struct Step {
    const char* name;
    std::function<Status()> operation;
    std::function<bool()> holds;
  };
  // Has to list the same values as the set_input_shape call in the "shape" step, since the region
  // is compared with this copy.
  const std::vector<platform::RegionShape> shape = {{0, 0, 100, 40, 0, 0}, {10, 50, 90, 90, 20, 20}};
  const Step steps[] = {
      {"hide", [&] { return window.hide(); }, [&] { return !::IsWindowVisible(hwnd) && !window.is_visible().value(); }},
      {"show", [&] { return window.show(); }, [&] { return ::IsWindowVisible(hwnd) && window.is_visible().value(); }},
      {"minimize", [&] { return window.minimize(); }, [&] { return ::IsIconic(hwnd) && window.is_minimized().value(); }},
      {"unminimize", [&] { return window.unminimize(); }, [&] { return !::IsIconic(hwnd) && ::IsWindowVisible(hwnd); }},
      {"unminimize again", [&] { return window.unminimize(); }, [&] { return !::IsIconic(hwnd) && !::IsZoomed(hwnd); }},
      {"maximize", [&] { return window.maximize(); },
       [&] {
         // Maximized, a frameless window covers its monitor's work area, up to its largest size.
         RECT r{};
         ::GetWindowRect(hwnd, &r);
         const double scale = window.scale_factor().value();
         // The smaller of the two limits wins: with a work area 1920 wide and a largest width of
         // 1200, a scale of 1 gives 1200 and a scale of 2 gives 1920. The spec must set max_width,
         // which is dereferenced unchecked.
         auto width = std::min<LONG>(monitor.work_area_size.width, std::lround(*spec.max_width * scale));
         return ::IsZoomed(hwnd) && window.is_maximized().value() && r.left == monitor.work_area_position.x &&
                r.top == monitor.work_area_position.y && r.right - r.left == width;
       }},
      {"unmaximize", [&] { return window.unmaximize(); }, [&] { return !::IsZoomed(hwnd) && !window.is_maximized().value(); }},
      {"toggle to maximized", [&] { return window.toggle_maximize(); }, [&] { return ::IsZoomed(hwnd) != FALSE; }},
      {"toggle back", [&] { return window.toggle_maximize(); }, [&] { return !::IsZoomed(hwnd); }},
      {"on top", [&] { return window.set_always_on_top(true); }, [&] { return (extended_style(hwnd) & WS_EX_TOPMOST) != 0; }},
      {"not on top", [&] { return window.set_always_on_top(false); }, [&] { return !(extended_style(hwnd) & WS_EX_TOPMOST); }},
      {"skip taskbar", [&] { return window.set_skip_taskbar(true); },
       [&] { return (extended_style(hwnd) & WS_EX_TOOLWINDOW) && !(extended_style(hwnd) & WS_EX_APPWINDOW) && ::IsWindowVisible(hwnd); }},
      {"taskbar again", [&] { return window.set_skip_taskbar(false); },
       [&] { return !(extended_style(hwnd) & WS_EX_TOOLWINDOW) && (extended_style(hwnd) & WS_EX_APPWINDOW); }},
      {"size", [&] { return window.set_size({700, 500}); },
       [&] {
         // set_size takes physical pixels of the client area, so 700 by 500 is compared without
         // the scale that a WindowSpec's size needs.
         RECT client{};
         ::GetClientRect(hwnd, &client);
         return client.right == 700 && client.bottom == 500 && window.inner_size().value() == PhysicalSize{700, 500};
       }},
      {"position", [&] { return window.set_position({30, 40}); },
       [&] {
         RECT r{};
         ::GetWindowRect(hwnd, &r);
         return r.left == 30 && r.top == 40 && window.outer_position().value() == PhysicalPosition{30, 40};
       }},
      {"not focusable", [&] { return window.set_focusable(false); }, [&] { return (extended_style(hwnd) & WS_EX_NOACTIVATE) != 0; }},
      {"focusable", [&] { return window.set_focusable(true); }, [&] { return !(extended_style(hwnd) & WS_EX_NOACTIVATE); }},
      {"shape",
       [&] {
         return window.set_input_shape({{0, 0, 100, 40, 0, 0}, {10, 50, 90, 90, 20, 20}});
       },
       [&] { return platform::win32::testing::window_region_is(hwnd, shape); }},
      {"no shape", [&] { return window.set_input_shape({}); },
       [&] { return platform::win32::testing::window_region_is(hwnd, {}); }},
  };
  for (const Step& step : steps) {
    // Failures are recorded without stopping, so the later steps still run, on whatever state the
    // failed one left.
    Status done = step.operation();
    EXPECT_TRUE(done) << step.name << ": " << (done ? "" : done.error());
    EXPECT_TRUE(step.holds()) << step.name;
  }
  destroy(made);
}

TEST_F(Win32WindowTest, ACloseRequestReachesTheHandlersWhichMayKeepTheWindow) {
  Recorder<std::string> events;
  bool keep = true;  // the loop thread's
  // Written by the hooks on the loop thread without a lock, as is destroyed_hook; reading them
  // through loop_.run keeps the threads apart.
  int content_sizes = 0;
  bool destroyed_hook = false;
  WindowHooks hooks;
  hooks.on_event = [&](Window& window, WindowEvent& event) {
    // Indexed by the event kind's number, so the names must stay in the order of WindowEventKind.
    const char* names[] = {"close-requested", "destroyed", "focused", "unfocused", "moved", "resized"};
    events.add(window.label() + ":" + names[static_cast<int>(event.kind())]);
    // Without prevent_close() the request goes on to destroy the window; the second half of the
    // test takes that way by clearing keep.
    if (event.kind() == WindowEventKind::CloseRequested && keep) event.prevent_close();
  };
  hooks.on_content_resized = [&](HWND, const RECT&) { ++content_sizes; };
  hooks.on_destroyed = [&](Win32Window&) { destroyed_hook = true; };
  WindowSpec spec;
  spec.label = "notes";
  spec.decorations = false;
  spec.visible = false;
  // make takes a copy of the hooks, but the lambdas refer to this test's locals, so the window has
  // to be gone before they are.
  Made made = make(spec, hooks);
  ASSERT_TRUE(made.hwnd);
  const int sizes_at_start = loop_.run([&] { return content_sizes; });
  // The content is sized exactly once during creation, even for a window that starts hidden.
  EXPECT_EQ(sizes_at_start, 1);
  events.clear();  // the window's first size and place

  ASSERT_TRUE(made.window->set_size({320, 200}));
  ASSERT_TRUE(made.window->set_position({12, 34}));
  // The new size adds one call and the move none, as the content's place inside the window has not
  // changed.
  EXPECT_EQ(loop_.run([&] { return content_sizes; }), 2);
  // The user's close, as the system sends it, and the program's own.
  ::PostMessageW(made.hwnd, WM_CLOSE, 0, 0);
  // The resize and the move account for two events, so the third is the posted close request,
  // which arrives in its own time.
  ASSERT_TRUE(testing::eventually([&] { return events.size() >= 3; }));
  // close() only asks: it succeeds even though the handler keeps the window.
  ASSERT_TRUE(made.window->close());
  EXPECT_TRUE(loop_.run([&] { return ::IsWindow(made.hwnd) != FALSE; }));
  EXPECT_EQ(events.values(),
            (std::vector<std::string>{"notes:resized", "notes:moved", "notes:close-requested", "notes:close-requested"}));

  // Changed on the loop thread, where the event hook reads it.
  loop_.run([&] { keep = false; });
  ASSERT_TRUE(made.window->close());
  EXPECT_FALSE(loop_.run([&] { return ::IsWindow(made.hwnd) != FALSE; }));
  EXPECT_TRUE(loop_.run([&] { return destroyed_hook; }));
  std::vector<std::string> all = events.values();
  ASSERT_GE(all.size(), 2u);
  // Counting from the end skips the four earlier events and shows that nothing came between the
  // request and the destruction.
  EXPECT_EQ(all[all.size() - 2], "notes:close-requested");
  EXPECT_EQ(all.back(), "notes:destroyed");
  // A closed window answers every operation with the same error.
  for (const Status& status : {made.window->show(), made.window->set_size({10, 10}), made.window->set_input_shape({})})
    EXPECT_EQ(status.error(), "the window `notes` is closed");
  EXPECT_EQ(made.window->is_visible().error(), "the window `notes` is closed");
  // The system window is already gone; this releases the object that outlived it.
  destroy(made);
}

TEST_F(Win32WindowTest, AWindowThatTakesNoFocusShowsWithoutTakingTheForeground) {
  WindowSpec first;
  first.label = "main";
  first.decorations = false;
  WindowSpec second;
  second.label = "overlay";
  second.decorations = false;
  second.visible = false;
  Made main = make(first);
  Made overlay = make(second);
  ASSERT_TRUE(main.window->set_focus());
  // The foreground is polled for because the change can take effect after set_focus has returned.
  ASSERT_TRUE(testing::eventually([&] { return ::GetForegroundWindow() == main.hwnd; }));
  EXPECT_TRUE(main.window->is_focused().value());
  // Has to come before show(): the last part of the test shows that a focusable window takes the
  // foreground when it appears.
  ASSERT_TRUE(overlay.window->set_focusable(false));
  ASSERT_TRUE(overlay.window->show());
  EXPECT_TRUE(::IsWindowVisible(overlay.hwnd));
  EXPECT_EQ(::GetForegroundWindow(), main.hwnd);
  EXPECT_FALSE(overlay.window->is_focused().value());
  // A focusable one comes to the foreground when shown.
  ASSERT_TRUE(overlay.window->hide());
  ASSERT_TRUE(overlay.window->set_focusable(true));
  ASSERT_TRUE(overlay.window->show());
  EXPECT_TRUE(testing::eventually([&] { return ::GetForegroundWindow() == overlay.hwnd; }));
  destroy(overlay);
  destroy(main);
}

// Real mouse input, in desktop pixels.
void send_mouse(POINT at, DWORD buttons) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute mouse input runs from 0 to 65535 across the primary screen, whatever its size.
  // Dividing by the width less one maps the last pixel to 65535; on a screen 1920 wide, x = 960
  // becomes 32785.
  input.mi.dx = static_cast<LONG>(std::lround(at.x * 65535.0 / (::GetSystemMetrics(SM_CXSCREEN) - 1)));
  input.mi.dy = static_cast<LONG>(std::lround(at.y * 65535.0 / (::GetSystemMetrics(SM_CYSCREEN) - 1)));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
  // A fatal assertion leaves only this helper, so the calling test goes on.
  ASSERT_EQ(::SendInput(1, &input, sizeof input), 1u);
}

TEST_F(Win32WindowTest, DraggingFromThePageMovesTheWindowWithTheMouseUntilItsButtonIsUp) {
  WindowSpec spec;
  spec.label = "main";
  spec.decorations = false;
  spec.x = 100;
  spec.y = 100;
  spec.width = 300;
  spec.height = 200;
  Made made = make(spec);
  // Fixes the start in physical pixels, from which the expected end position is counted.
  ASSERT_TRUE(made.window->set_position({100, 100}));
  ASSERT_TRUE(made.window->set_focus());
  // The page's press on its drag region, then its call.
  send_mouse({150, 120}, 0);
  send_mouse({150, 120}, MOUSEEVENTF_LEFTDOWN);
  // The move loop lasts while the button is down, so the system must have registered the press
  // before dragging starts.
  ASSERT_TRUE(testing::eventually([] { return (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
  ASSERT_TRUE(made.window->start_dragging());
  // The tenth step ends at (270, 200), which is 120 and 80 from the press at (150, 120). The
  // window must travel as far, from (100, 100) to (220, 180).
  for (int step = 1; step <= 10; ++step) send_mouse({150 + 12 * step, 120 + 8 * step}, 0);
  // The move loop follows the pointer's moves; the release only ends it, so the button is let go
  // once the window has followed. Wine's loop may miss a move that comes while it moves the window
  // (CI saw it stop one step short with the button still down): the hand keeps moving until then.
  EXPECT_TRUE(testing::eventually([&] {
    if (made.window->outer_position().value() == PhysicalPosition{220, 180}) return true;
    // One pixel off and back gives the loop fresh moves to follow without changing where the drag
    // ends.
    send_mouse({271, 201}, 0);
    send_mouse({270, 200}, 0);
    return false;
  })) << made.window->outer_position().value().x << "," << made.window->outer_position().value().y;
  send_mouse({270, 200}, MOUSEEVENTF_LEFTUP);
  // Once the button is up the window stays where it was let go.
  send_mouse({400, 400}, 0);
  // An empty task makes a round trip through the loop before the final position is read.
  loop_.run([] {});
  EXPECT_EQ(made.window->outer_position().value(), (PhysicalPosition{220, 180}));
  destroy(made);
}

}  // namespace
}  // namespace quillo::framework::win32
