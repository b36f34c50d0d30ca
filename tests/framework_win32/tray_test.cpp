// The tray on the system's notification area: the icon added, the clicks and the menu's
// commands through the messages the system sends, the icon gone at remove().
#include "framework/win32/win32_tray.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "event_loop.h"
#include "framework/testing/testing_app.h"

namespace quillo::framework::win32 {
namespace {

using testing::EventLoopThread;
using testing::menu_item_texts;
using testing::open_menu_window;
using testing::Recorder;

// Whether the notification area holds the tray's icon: only an icon it has takes a change.
bool icon_is_there(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  // The window and this number together identify an icon to the shell, so it must equal the id the
  // tray registered. The tip written below is the one the fixture gave the icon, so probing leaves
  // the tray as it was.
  data.uID = 1;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"Quillo");
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

class Win32TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const context::AssetTable no_assets{};
    context_ = context::build_app_context(no_assets);
    tray_.attach(app_);
    auto show = tray_.create_menu_item("Show Quillo", true).value();
    auto quit = tray_.create_menu_item("Quit", true).value();
    // The menu test tells the two items apart by identifier alone, so equal ones would make it
    // meaningless.
    EXPECT_NE(show.id, quit.id);
    show_id_ = show.id;
    quit_id_ = quit.id;
    TraySpec spec;
    spec.icon = context_.default_window_icon;
    spec.menu = tray_.create_menu({show, quit}).value();
    spec.tooltip = "Quillo";
    spec.on_menu_event = [this](App&, const MenuEvent& event) { chosen_.add(event.id); };
    spec.on_icon_event = [this](App&, const TrayIconEvent& event) { clicks_.add(event); };
    Status built = tray_.build_tray(std::move(spec));
    // A fatal failure here skips the test body, but TearDown still runs and calls remove().
    ASSERT_TRUE(built) << built.error();
    // The handle is kept so that tests can still ask the system about it after the tray has
    // destroyed the window.
    window_ = loop_.run([&] { return tray_.window(); });
  }
  // One test has already removed the tray by now, so remove() has to accept a second call.
  void TearDown() override {
    loop_.run([&] { tray_.remove(); });
  }
  // Posts what the shell would send for the icon: the mouse message in the low word of the last
  // parameter and the icon's id, 1, in the high word. It returns before the tray has handled the
  // message.
  void send_icon_message(UINT mouse_message) {
    ::PostMessageW(window_, kTrayCallbackMessage, 1, MAKELPARAM(mouse_message, 1));
  }
  // Opens the menu as a release over the icon does and picks the item at `position` with the
  // keyboard (or closes the menu, for -1); gives the texts it showed.
  std::vector<std::wstring> pick_from_menu(UINT release, int position) {
    send_icon_message(release);
    HWND menu = open_menu_window();
    if (!menu) return {};
    // The texts are read while the menu is still open, before the keys below close it.
    auto texts = menu_item_texts(reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0)));
    // The menu opens with nothing highlighted, so the first Down lands on item 0. Position 1 takes
    // two presses, position 0 one, and -1 none before the Escape.
    for (int i = 0; i <= position; ++i) ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(menu, WM_KEYDOWN, position < 0 ? VK_ESCAPE : VK_RETURN, 0);
    testing::eventually([&] { return !::IsWindowVisible(menu); });
    loop_.run([] {});  // the chosen item's command has come
    return texts;
  }

  // Declared before tray_, which is built from its main() and, being destroyed in reverse order,
  // goes while the loop still exists.
  EventLoopThread loop_;
  context::AppContext context_;
  std::shared_ptr<framework::testing::TestingApp> app_ = framework::testing::TestingApp::create();
  Win32Tray tray_{loop_.main()};
  HWND window_ = nullptr;
  MenuItemId show_id_, quit_id_;
  Recorder<MenuItemId> chosen_;
  Recorder<TrayIconEvent> clicks_;
};

TEST_F(Win32TrayTest, TheIconIsAddedAndGoesAtRemove) {
  ASSERT_TRUE(window_);
  EXPECT_TRUE(icon_is_there(window_));
  EXPECT_TRUE(loop_.run([&] { return tray_.notify("Quillo", "Your transcript is ready."); }));
  // Even an empty spec gets this error, so the existing icon is what decides.
  TraySpec again;
  EXPECT_EQ(tray_.build_tray(std::move(again)).error(), "the tray icon exists already");
  loop_.run([&] { tray_.remove(); });
  EXPECT_FALSE(icon_is_there(window_));
  EXPECT_FALSE(::IsWindow(window_));
  EXPECT_EQ(loop_.run([&] { return tray_.notify("Quillo", "x"); }).error(),
            "the notification needs the tray icon, which does not exist");
}

TEST_F(Win32TrayTest, EitherButtonsReleaseOpensTheMenuWhoseItemsAnswerByTheirIdentifiers) {
  EXPECT_EQ(pick_from_menu(WM_RBUTTONUP, 1), (std::vector<std::wstring>{L"Show Quillo", L"Quit"}));
  EXPECT_EQ(pick_from_menu(WM_LBUTTONUP, 0), (std::vector<std::wstring>{L"Show Quillo", L"Quit"}));
  pick_from_menu(WM_RBUTTONUP, -1);  // dismissed: no command
  // Position 1 was picked first and position 0 second, hence Quit before Show Quillo; the
  // dismissed menu adds nothing.
  EXPECT_EQ(chosen_.values(), (std::vector<MenuItemId>{quit_id_, show_id_}));
}

TEST_F(Win32TrayTest, TheIconsMouseMessagesReachTheHandlerAsTrayEvents) {
  using Kind = TrayIconEvent::Kind;
  struct Case {
    UINT message;
    Kind kind;
    MouseButton button;
    ButtonState state;
  };
  // The left and right releases are left out because they open the menu, which would hold up the
  // messages after them.
  const Case cases[] = {
      {WM_LBUTTONDOWN, Kind::Click, MouseButton::Left, ButtonState::Down},
      {WM_RBUTTONDOWN, Kind::Click, MouseButton::Right, ButtonState::Down},
      {WM_MBUTTONDOWN, Kind::Click, MouseButton::Middle, ButtonState::Down},
      {WM_MBUTTONUP, Kind::Click, MouseButton::Middle, ButtonState::Up},
      {WM_LBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Left, ButtonState::Up},
      {WM_MOUSEMOVE, Kind::Move, MouseButton::Left, ButtonState::Up},
  };
  // Messages posted from one thread to one window keep their order, so the results can be matched
  // by index.
  for (const Case& c : cases) send_icon_message(c.message);
  pick_from_menu(WM_LBUTTONUP, -1);  // a left release reaches the handler too, then opens the menu
  loop_.run([] {});
  std::vector<TrayIconEvent> got = clicks_.values();
  // Six cases and the left release from the menu make seven events.
  ASSERT_EQ(got.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i].kind, cases[i].kind) << i;
    // A move has no button of its own, so the button and state in its row are fillers and not
    // compared. A double click is compared by button but not by state.
    if (cases[i].kind == Kind::Move) continue;
    EXPECT_EQ(got[i].button, cases[i].button) << i;
    if (cases[i].kind == Kind::Click) {
      EXPECT_EQ(got[i].state, cases[i].state) << i;
    }
  }
  EXPECT_EQ(got.back().kind, Kind::Click);
  EXPECT_EQ(got.back().button, MouseButton::Left);
  EXPECT_EQ(got.back().state, ButtonState::Up);
  EXPECT_TRUE(chosen_.values().empty());
}

}  // namespace
}  // namespace quillo::framework::win32
