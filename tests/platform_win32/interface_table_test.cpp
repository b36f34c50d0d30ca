// One table of cases for each platform interface, run against the in-memory model and against
// the Win32 backend on real windows, so the model the flows' tests rely on is held to what the
// system does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "platform/memory_system.h"
#include "platform/win32/win32_system.h"
#include "tests/platform_win32/other_process.h"
#include "tests/platform_win32/win32_scene.h"

namespace quillo::platform {
namespace {

// The window and its control belong to the one thread named here; 0 stands for none.
struct Application {
  NativeWindowHandle window = 0, control = 0;
  ThreadId thread = 0;
};

// What a case needs of the world beside the interfaces: applications with an edit control,
// their text, a thread that stops answering, a hidden window and a window's region.
class Scene {
 public:
  // Scenes are deleted through this base, and Win32Scene's destructor has windows to destroy.
  virtual ~Scene() = default;
  virtual Windowing& windowing() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Regions& regions() = 0;
  // In the foreground, its control of this class holding the thread's focus and the text.
  virtual Application open_application(const std::u16string& control_class, const std::u16string& text) = 0;
  // Counts in UTF-16 units, with the end not included; equal values set a caret.
  virtual void select(const Application& app, std::size_t start, std::size_t end) = 0;
  virtual std::u16string text_of(const Application& app) = 0;
  // There is no way back in this interface: the application stays hung until the scene ends.
  virtual void hang(const Application& app) = 0;
  virtual NativeWindowHandle hidden_window() = 0;
  virtual bool region_is(NativeWindowHandle window, const std::vector<RegionShape>& shapes) = 0;
  // Another program opens the clipboard and keeps it open while the holder lives.
  virtual std::shared_ptr<void> hold_clipboard_elsewhere() = 0;
};

class MemoryScene final : public Scene {
 public:
  Windowing& windowing() override { return system_; }
  Clipboard& clipboard() override { return system_; }
  Regions& regions() override { return system_; }
  Application open_application(const std::u16string& control_class, const std::u16string& text) override {
    auto app = system_.add_application(u"QuilloTestTop", control_class);
    // Start and end both at the text's length put the caret at the end, as Win32Scene does, so an
    // insert without a selection appends in both.
    system_.make_edit(app.control, text, text.size(), text.size());
    system_.set_foreground(app.window);
    return {app.window, app.control, app.thread};
  }
  void select(const Application& app, std::size_t start, std::size_t end) override {
    // make_edit takes text and selection together, so the present text is passed in again to
    // change only the selection.
    system_.make_edit(app.control, system_.edit_text(app.control), start, end);
  }
  std::u16string text_of(const Application& app) override { return system_.edit_text(app.control); }
  void hang(const Application& app) override {
    // On real windows one stopped thread silences both; the model is told about each handle
    // separately.
    system_.set_hung(app.window, true);
    system_.set_hung(app.control, true);
  }
  NativeWindowHandle hidden_window() override { return system_.add_window(u"QuilloTestTop"); }
  bool region_is(NativeWindowHandle window, const std::vector<RegionShape>& shapes) override {
    return system_.window_region(window) == shapes;
  }
  std::shared_ptr<void> hold_clipboard_elsewhere() override {
    system_.hold_clipboard_elsewhere(true);
    // A shared_ptr runs its deleter even for a null pointer, so dropping the last copy ends the
    // hold. The deleter uses this scene, which must therefore outlive the holder.
    return std::shared_ptr<void>(nullptr, [this](void*) { system_.hold_clipboard_elsewhere(false); });
  }

 private:
  // Declared before system_, which is constructed with it: members are built in order of
  // declaration.
  ManualClock clock_;
  MemorySystem system_{clock_};
};

class Win32Scene final : public Scene {
 public:
  ~Win32Scene() override {
    // DestroyWindow works only on the thread that created the window, so the scene has to be
    // destroyed on the thread that asked for its hidden windows.
    for (HWND window : hidden_) ::DestroyWindow(window);
  }
  Windowing& windowing() override { return system_; }
  Clipboard& clipboard() override { return system_; }
  Regions& regions() override { return system_; }
  Application open_application(const std::u16string& control_class, const std::u16string& text) override {
    // Held by pointer, so a WindowThread stays in place when the vector grows with a second
    // application.
    auto& thread = threads_.emplace_back(std::make_unique<win32::testing::WindowThread>(control_class, text));
    thread->select(text.size(), text.size());
    return {thread->window(), thread->control(), thread->thread()};
  }
  void select(const Application& app, std::size_t start, std::size_t end) override { of(app).select(start, end); }
  std::u16string text_of(const Application& app) override { return of(app).control_text(); }
  void hang(const Application& app) override { of(app).hang(); }
  NativeWindowHandle hidden_window() override {
    // emplace_back returns the stored handle, so the window is noted for the destructor and
    // returned in one step.
    return reinterpret_cast<NativeWindowHandle>(hidden_.emplace_back(win32::testing::make_hidden_window()));
  }
  bool region_is(NativeWindowHandle window, const std::vector<RegionShape>& shapes) override {
    return win32::testing::window_region_is(reinterpret_cast<HWND>(window), shapes);
  }
  std::shared_ptr<void> hold_clipboard_elsewhere() override {
    auto holder = std::make_shared<win32::testing::HeldByOtherProcess>(L"hold-clipboard", std::vector<std::wstring>{});
    // An ASSERT cannot be used in a function that returns a value, so a helper process that failed
    // to take the clipboard is reported here and the case goes on.
    EXPECT_TRUE(holder->holding()) << holder->why_not_holding();
    return holder;
  }

 private:
  // Finds the thread by its top window. A handle from elsewhere throws, which gtest reports as a
  // failure of the case.
  win32::testing::WindowThread& of(const Application& app) {
    for (auto& thread : threads_)
      if (thread->window() == app.window) return *thread;
    throw std::logic_error("not an application of this scene");
  }
  win32::Win32System system_;
  std::vector<std::unique_ptr<win32::testing::WindowThread>> threads_;
  std::vector<HWND> hidden_;
};

using SceneFactory = std::function<std::unique_ptr<Scene>()>;

// The parameter pairs a backend's name with a function that makes its scene. Each case gets a new
// scene, so windows and hung threads do not carry over from one case to the next.
class PlatformTable : public ::testing::TestWithParam<std::pair<const char*, SceneFactory>> {
 protected:
  void SetUp() override { scene_ = GetParam().second(); }
  void TearDown() override { scene_.reset(); }
  Scene& scene() { return *scene_; }

 private:
  std::unique_ptr<Scene> scene_;
};

// The system's message for the code and the code; the messages are Windows' own, Wine's are
// worded a little differently ("Access denied."), so the code decides.
void expect_system_error(const Status& status, const char* code) {
  // Guards the read of the error below. An ASSERT leaves only this helper, so the calling case
  // continues after a failure.
  ASSERT_FALSE(status);
  // The codes are Win32 errors as HRESULTs: error 5, access denied, is 0x80070005. The full stop
  // before the bracket is the end of the system's message.
  EXPECT_THAT(status.error(), ::testing::EndsWith(std::string(". (") + code + ")"));
}

constexpr std::size_t kBufferUnits = 128;
// The time a control gets to answer a message in these cases.
constexpr std::chrono::milliseconds kLimit{300};

// ---- Windowing

TEST_P(PlatformTable, ClassNamesAreCutToTheBuffer) {
  Application app = scene().open_application(u"Edit", u"");
  Windowing& w = scene().windowing();
  EXPECT_EQ(w.class_name(app.control, kBufferUnits), u"Edit");
  EXPECT_EQ(w.class_name(app.window, kBufferUnits), u"QuilloTestTop");
  // Six units leave room for five letters, so "QuilloTestTop" is cut to "Quill".
  EXPECT_EQ(w.class_name(app.window, 6), u"Quill");  // the terminating zero takes a unit
  // A null window gives an empty name.
  EXPECT_EQ(w.class_name(0, kBufferUnits), u"");
}

TEST_P(PlatformTable, FindsTheWindowsThreadAndItsFocus) {
  Application app = scene().open_application(u"Edit", u"");
  Windowing& w = scene().windowing();
  EXPECT_EQ(w.foreground_window(), app.window);
  EXPECT_EQ(w.window_thread(app.window), app.thread);
  // A control answers with the same thread as its top window, and no window at all gives thread 0.
  EXPECT_EQ(w.window_thread(app.control), app.thread);
  EXPECT_EQ(w.window_thread(0), 0u);
  EXPECT_EQ(w.focused_control(app.thread), std::optional<NativeWindowHandle>(app.control));
}

TEST_P(PlatformTable, ReplacesTheSelectionOfEditAndRichEditControls) {
  for (const char16_t* control_class : {u"Edit", u"RichEdit20W"}) {
    Application app = scene().open_application(control_class, u"hello world");
    // Units 6 to 11 of "hello world" are "world", the part the next call replaces.
    scene().select(app, 6, 11);
    // The given length includes the terminating zero, which the text must bring itself: five
    // letters and the zero make 6. The second insert counts a space, two surrogates and the zero,
    // 4.
    EXPECT_TRUE(scene().windowing().send_replace_selection(app.control, true, std::u16string(u"there\0", 6), kLimit, true));
    EXPECT_EQ(scene().text_of(app), u"hello there");
    // No selection: the text goes in at the caret, which the last insert left at the end.
    EXPECT_TRUE(scene().windowing().send_replace_selection(app.control, true, std::u16string(u" \U0001F600\0", 4), kLimit, true));
    EXPECT_EQ(scene().text_of(app), u"hello there \U0001F600") << static_cast<const void*>(control_class);
  }
}

TEST_P(PlatformTable, AHungControlGivesUpWithinTheLimit) {
  Application app = scene().open_application(u"Edit", u"kept");
  scene().hang(app);
  // The limit has to hold without the abort-if-hung flag too, when only the timeout ends the wait.
  for (bool abort_if_hung : {true, false})
    EXPECT_FALSE(scene().windowing().send_replace_selection(app.control, true, std::u16string(u"x\0", 2), kLimit,
                                                            abort_if_hung));
}

TEST_P(PlatformTable, StylesTopmostAndShowingWithoutActivation) {
  Windowing& w = scene().windowing();
  NativeWindowHandle window = scene().hidden_window();
  // The style is read first and the new bit added to it, so the window keeps its other style bits.
  std::uint64_t style = w.extended_style(window);
  EXPECT_TRUE(w.set_extended_style(window, style | kNoActivateStyle));
  EXPECT_EQ(w.extended_style(window) & kNoActivateStyle, kNoActivateStyle);
  EXPECT_TRUE(w.make_topmost(window));
  // The result tells whether the window was visible before the call, not whether the call worked:
  // false the first time, true the second.
  EXPECT_FALSE(w.show_without_activation(window));  // it was hidden
  EXPECT_TRUE(w.show_without_activation(window));
  EXPECT_FALSE(w.set_extended_style(0, kNoActivateStyle));
  expect_system_error(w.make_topmost(0), "0x80070578");  // invalid window handle
}

// ---- Clipboard

// Puts the units on the clipboard as Unicode text, the clipboard open.
MemoryBlock text_block(Clipboard& clipboard, const std::u16string& units) {
  // One more unit for the terminating zero, two bytes each: u"m" needs 4 bytes.
  auto block = clipboard.allocate((units.size() + 1) * 2);
  if (!block) return 0;
  std::uint8_t* bytes = clipboard.lock(*block);
  // c_str() ends in a zero unit, so copying size() + 1 units stays within the string.
  std::memcpy(bytes, units.c_str(), (units.size() + 1) * 2);
  clipboard.unlock(*block);
  // The block is only filled here; the caller places it with set_data, and from then on it belongs
  // to the clipboard and must not be released.
  return *block;
}

std::u16string read_text(Clipboard& clipboard, MemoryBlock block) {
  auto* units = reinterpret_cast<const char16_t*>(clipboard.lock(block));
  // Reads up to the first zero unit, so extra bytes from a rounded-up block do not matter. A
  // failed lock shows as odd text in the comparison instead of a crash.
  std::u16string text = units ? std::u16string(units) : u"<locked nothing>";
  clipboard.unlock(block);
  return text;
}

TEST_P(PlatformTable, TheClipboardKeepsWhatWasPlaced) {
  Clipboard& c = scene().clipboard();
  ASSERT_TRUE(c.open());
  // On Windows, emptying the clipboard also makes the opener its owner, so this comes before
  // anything is placed.
  ASSERT_TRUE(c.empty());
  ASSERT_TRUE(c.set_data(kUnicodeTextFormat, text_block(c, u"caf\u00e9 \U0001F600")));
  ClipboardFormat custom = c.register_format(u"Quillo Test Format");
  MemoryBlock marker = text_block(c, u"m");
  ASSERT_TRUE(c.set_data(custom, marker));
  ASSERT_TRUE(c.close());

  // Opened a second time, so the reads show what outlasted the close.
  ASSERT_TRUE(c.open());
  MemoryBlock held = c.data(kUnicodeTextFormat);
  ASSERT_NE(held, 0u);
  // Four letters, a space, two surrogates and the zero are 8 units, 16 bytes; the system may give
  // more.
  EXPECT_GE(c.block_size(held), 16u);
  EXPECT_EQ(read_text(c, held), u"caf\u00e9 \U0001F600");
  EXPECT_NE(c.data(custom), 0u);
  // Registering a format places nothing, so its data is still 0.
  EXPECT_EQ(c.data(c.register_format(u"Quillo Never Placed")), 0u);
  ASSERT_TRUE(c.empty());
  EXPECT_EQ(c.data(kUnicodeTextFormat), 0u);
  ASSERT_TRUE(c.close());
  EXPECT_EQ(c.data(kUnicodeTextFormat), 0u);  // closed
}

TEST_P(PlatformTable, TheClipboardOpensOnlyWhenNoOtherProgramHoldsIt) {
  Clipboard& c = scene().clipboard();
  {
    // The inner block ends the hold: once held is gone, the open below must succeed.
    auto held = scene().hold_clipboard_elsewhere();
    expect_system_error(c.open(), "0x80070005");  // access denied
  }
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(c.close());
  // A second close fails because the first one already gave the clipboard up.
  expect_system_error(c.close(), "0x8007058A");  // not open
}

TEST_P(PlatformTable, FormatsAreRegisteredOncePerName) {
  Clipboard& c = scene().clipboard();
  ClipboardFormat first = c.register_format(u"CanIncludeInClipboardHistory");
  // Windows numbers registered formats from 0xC000 to 0xFFFF, apart from the predefined ones.
  EXPECT_GE(first, 0xC000u);
  EXPECT_EQ(c.register_format(u"CanIncludeInClipboardHistory"), first);
  EXPECT_NE(c.register_format(u"CanUploadToCloudClipboard"), first);
}

TEST_P(PlatformTable, BlocksCountTheirLocks) {
  Clipboard& c = scene().clipboard();
  auto block = c.allocate(3);
  ASSERT_TRUE(block);
  // Three bytes were asked for, and the system may round the size up.
  EXPECT_GE(c.block_size(*block), 3u);
  EXPECT_FALSE(c.unlock(*block));  // not locked
  ASSERT_NE(c.lock(*block), nullptr);
  ASSERT_NE(c.lock(*block), nullptr);
  EXPECT_TRUE(c.unlock(*block));
  // GlobalUnlock returns zero both when the last lock goes and when there was none. The interface
  // has to tell these apart: releasing the last lock is a success, one unlock more is not.
  EXPECT_TRUE(c.unlock(*block));
  EXPECT_FALSE(c.unlock(*block));
  // This block was never placed on the clipboard, so the case has to free it.
  c.release(*block);
}

// ---- Regions

TEST_P(PlatformTable, AWindowTakesTheUnionOfRoundedRectangles) {
  Regions& r = scene().regions();
  NativeWindowHandle window = scene().hidden_window();
  // Left, top, right, bottom, then the corner ellipse's width and height. At 40 high with 40-unit
  // corners, the shape has half-round ends.
  RegionHandle pill = r.create_round_rect(10, 0, 110, 40, 40, 40);
  RegionHandle menu = r.create_round_rect(0, 50, 200, 150, 24, 24);
  ASSERT_NE(pill, 0u);
  ASSERT_NE(menu, 0u);
  // The first handle receives the union and is also one of its sources. The menu region is only
  // read, so it can be destroyed straight after.
  ASSERT_TRUE(r.combine_union(pill, pill, menu));
  EXPECT_TRUE(r.destroy(menu));
  // Once the window has accepted the region, the system owns it, so pill is not destroyed here.
  ASSERT_TRUE(r.set_window_region(window, pill, false));
  // The two shapes do not touch, one ending at 40 and the other starting at 50, so the gap between
  // them is part of what is compared.
  EXPECT_TRUE(scene().region_is(window, {{10, 0, 110, 40, 40, 40}, {0, 50, 200, 150, 24, 24}}));

  RegionHandle square = r.create_rect(0, 0, 5, 5);
  EXPECT_FALSE(r.set_window_region(0, square, true));
  EXPECT_TRUE(r.destroy(square));  // a refused region stays the caller's
}

// Runs every case once per backend. The last argument turns the pair's name into the end of the
// test's name, such as Backends/PlatformTable.BlocksCountTheirLocks/memory, so a failure shows
// which side differs.
INSTANTIATE_TEST_SUITE_P(Backends, PlatformTable,
                         ::testing::Values(std::pair<const char*, SceneFactory>{"memory", [] {
                                             return std::unique_ptr<Scene>(std::make_unique<MemoryScene>());
                                           }},
                                           std::pair<const char*, SceneFactory>{"win32", [] {
                                             return std::unique_ptr<Scene>(std::make_unique<Win32Scene>());
                                           }}),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace quillo::platform
