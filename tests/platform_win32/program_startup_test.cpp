// quillo.exe's start-up as the program composes it, over the fake WebView2 runtime in place of
// the installed one: Wine's real windows, tray, hotkeys, sockets and files, the program's own
// folders pointed at the test's. The test plays the pages (through the fake), an outside
// assistant (over loopback HTTP) and the user (the tray's menu).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "context/analytics_frame.h"
#include "core/json.h"
#include "framework/win32/message_loop.h"
#include "framework/win32/win32_tray.h"
#include "framework_win32/event_loop.h"
#include "platform_win32/fake_webview2.h"
#include "platform_win32/other_process.h"
#include "program/desktop_win32.h"
#include "program/profile_migration.h"
#include "program/setup.h"

namespace quillo::program {
namespace {

namespace fs = std::filesystem;
using framework::win32::ComPtr;
using framework::win32::kPageOrigin;
using framework::win32::testing::answer_to;
using framework::win32::testing::eventually;
using framework::win32::testing::FakeEnvironment;
using framework::win32::testing::FakeWebview;
using framework::win32::testing::page_message;
using framework::win32::testing::RegisteredScheme;
using FakeResponse = framework::win32::testing::ServedResponse;
using framework::win32::testing::token_of;
using platform::win32::testing::HeldByOtherProcess;

constexpr auto kLongWait = std::chrono::seconds(120);
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string read_file(const fs::path& file, std::uintmax_t offset = 0) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user's local and roaming application-data folders are the test's own while it lives. The
// system reads them from the user's shell folders at every look-up (its environment variables
// do not count), so they are set there and the values before put back.
class OwnUserFolders {
 public:
  OwnUserFolders(const fs::path& local, const fs::path& roaming) {
    ::RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    point(L"Local AppData", local);
    point(L"AppData", roaming);
  }
  ~OwnUserFolders() {
    for (const auto& [name, before] : before_) {
      if (before.empty()) ::RegDeleteValueW(key_, name.c_str());
      else ::RegSetValueExW(key_, name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(before.c_str()),
                            static_cast<DWORD>((before.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key_);
  }

 private:
  void point(const std::wstring& name, const fs::path& folder) {
    wchar_t before[MAX_PATH * 2] = {};
    DWORD size = sizeof before;
    DWORD type = 0;
    if (::RegQueryValueExW(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(before), &size) != ERROR_SUCCESS)
      before[0] = L'\0';
    before_[name] = before;
    fs::create_directories(folder);
    std::wstring value = folder.wstring();
    ::RegSetValueExW(key_, name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

  HKEY key_ = nullptr;
  std::map<std::wstring, std::wstring> before_;
};

// Runs work on the program's event-loop thread, where the fake webviews live, from the test's
// thread: a message window made on that thread takes the work as a sent message.
class OnLoop {
 public:
  // On the loop's thread.
  void start() {
    framework::win32::register_window_class(kClass, procedure);
    window_ = framework::win32::create_message_window(kClass);
  }
  bool started() const { return window_ != nullptr; }

  template <class F>
  auto run(F fn) -> decltype(fn()) {
    if constexpr (std::is_void_v<decltype(fn())>) {
      std::function<void()> work = fn;
      ::SendMessageW(window_, kRun, 0, reinterpret_cast<LPARAM>(&work));
    } else {
      decltype(fn()) value{};
      std::function<void()> work = [&] { value = fn(); };
      ::SendMessageW(window_, kRun, 0, reinterpret_cast<LPARAM>(&work));
      return value;
    }
  }

 private:
  static constexpr wchar_t kClass[] = L"QuilloTestOnLoop";
  static constexpr UINT kRun = WM_APP + 40;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRun) {
      (*reinterpret_cast<std::function<void()>*>(lparam))();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  HWND window_ = nullptr;
};

// This process's top-level window of the class; null when it has none.
HWND own_window_of_class(const wchar_t* window_class) {
  for (HWND window = nullptr; (window = ::FindWindowExW(nullptr, window, window_class, nullptr));) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process == ::GetCurrentProcessId()) return window;
  }
  return nullptr;
}

std::uint16_t free_loopback_port() {
  SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::closesocket(probe);
  return ntohs(address.sin_port);
}

// One HTTP/1.1 request to 127.0.0.1:port and everything that came back until the host closed
// the connection; empty when it could not connect.
std::string http_exchange(std::uint16_t port, const std::string& request) {
  SOCKET connection = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  DWORD limit_ms = 60000;
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(connection, request.data(), static_cast<int>(request.size()), 0);
    char chunk[4096];
    for (int got; (got = ::recv(connection, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, got);
  }
  ::closesocket(connection);
  return answer;
}

std::string mcp_post(std::uint16_t port, const OrderedJson& message) {
  const std::string body = message.dump();
  return http_exchange(port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

class ProgramStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA winsock;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &winsock), 0);
    home_ = fs::temp_directory_path() / ("quillo-program-startup-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(home_);
    folders_.emplace(home_ / "Local", home_ / "Roaming");
    // The notes in their own place, the roaming folder's Quillo; the MCP host on a port of the test's.
    ::_wputenv_s(L"QUILLO_NOTES_DATA_DIR", L"");
    port_ = free_loopback_port();
    ::_wputenv_s(L"QUILLO_NOTES_MCP_PORT", std::to_wstring(port_).c_str());
    // The debug log is \tmp\quillo-debug.log on the current drive.
    debug_log_ = fs::current_path().root_path() / "tmp" / "quillo-debug.log";
    fs::create_directories(debug_log_.parent_path());
    if (fs::exists(debug_log_)) log_start_ = fs::file_size(debug_log_);
  }
  void TearDown() override {
    end_program();
    ::_wputenv_s(L"QUILLO_NOTES_MCP_PORT", L"");
    folders_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    ::WSACleanup();
  }

  // Starts the composed program on a thread of its own, which becomes its event-loop thread.
  void start_program() {
    program_ = std::thread([this] {
      code_ = run_with(webview_desktop([this](const fs::path& folder, ICoreWebView2EnvironmentOptions* options,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        profile_given_ = folder;
        environment_->made_with(options);
        loop_thread_ = ::GetCurrentThreadId();
        on_loop_.start();
        return done->Invoke(S_OK, environment_.get());
      }));
      ended_ = true;
    });
  }

  // Waits for the program to end by itself; gives its exit code.
  int wait_for_program() {
    eventually([&] { return ended_.load(); }, kLongWait);
    end_program();
    return code_;
  }

  // Ends the loop of a program still running (a case that stopped early), and waits for it.
  void end_program() {
    if (!program_.joinable()) return;
    if (!ended_ && loop_thread_) ::PostThreadMessageW(loop_thread_, WM_QUIT, 0, 0);
    program_.join();
  }

  // The webview showing this page of the program's origin; null before there is one.
  FakeWebview* page(const std::string& path) {
    for (const auto& controller : environment_->controllers)
      if (controller->webview->source == std::string(kPageOrigin) + path) return controller->webview.get();
    return nullptr;
  }

  // The page calls the command and waits for its answer ({ok, value} or {ok: false, error}).
  OrderedJson call(const std::string& path, const std::string& command, const OrderedJson& args) {
    const std::int64_t reply = ++last_reply_;
    on_loop_.run([&] {
      FakeWebview& webview = *page(path);
      webview.page_posts(page_message(reply, {{"token", token_of(webview)}, {"command", command}, {"args", args}}),
                         webview.source);
    });
    OrderedJson answer;
    eventually([&] { return !(answer = on_loop_.run([&] { return answer_to(*page(path), reply); })).is_null(); },
               kLongWait);
    return answer;
  }

  fs::path notes_file() const { return home_ / "Roaming" / "Quillo" / "notes.json"; }

  fs::path home_;
  std::optional<OwnUserFolders> folders_;
  std::uint16_t port_ = 0;
  fs::path debug_log_;
  std::uintmax_t log_start_ = 0;
  ComPtr<FakeEnvironment> environment_ = ComPtr<FakeEnvironment>::adopt(new FakeEnvironment());
  OnLoop on_loop_;
  std::thread program_;
  std::atomic<DWORD> loop_thread_{0};
  std::atomic<bool> ended_{false};
  fs::path profile_given_;
  int code_ = -1;
  std::int64_t last_reply_ = 0;
};

TEST_F(ProgramStartup, ThePagesTheNotesTheMcpHostAndTheTraysQuitOverTheWindowsBackends) {
  start_program();
  // The setup hook has run once the tray's window is there.
  HWND tray = nullptr;
  ASSERT_TRUE(eventually(
      [&] {
        tray = own_window_of_class(framework::win32::kTrayWindowClass);
        return tray != nullptr;
      },
      kLongWait))
      << "the program did not finish its start";
  ASSERT_TRUE(on_loop_.started());

  // One environment on the profile below the local application-data folder; the three windows
  // of the table with their pages under the program's origin, main alone shown.
  EXPECT_EQ(profile_given_, home_ / "Local" / "com.quillo.desktop");
  struct Shown {
    std::string source;
    bool visible;
    int status;
    std::string body;
    bool policy;
  };
  std::vector<Shown> shown = on_loop_.run([&] {
    std::vector<Shown> all;
    for (const auto& controller : environment_->controllers) {
      FakeWebview& webview = *controller->webview.get();
      auto served = webview.request(webview.source);
      all.push_back({webview.source, ::IsWindowVisible(controller->parent) != FALSE, served.status, served.body,
                     served.headers.find("Content-Security-Policy: ") != std::string::npos});
    }
    return all;
  });
  ASSERT_EQ(shown.size(), 3u);
  const std::string origin(kPageOrigin);
  const struct {
    std::string source;
    bool visible;
    const char* root;
  } expected[] = {{origin + "/index.html", true, "<div id=\"root\">"},
                  {origin + "/overlay.html", false, "<div id=\"overlay-root\""},
                  {origin + "/notes.html", false, "<div id=\"notes-root\""}};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i].source);
    EXPECT_EQ(shown[i].source, expected[i].source);
    EXPECT_EQ(shown[i].visible, expected[i].visible);
    EXPECT_EQ(shown[i].status, 200);
    EXPECT_NE(shown[i].body.find(expected[i].root), std::string::npos);
    EXPECT_TRUE(shown[i].policy);
  }
  EXPECT_NE(read_file(debug_log_, log_start_).find(std::string(kStartupDebugLine) + "\n"), std::string::npos);

  // The analytics frame inside the main page: its scheme registered with the environment, its
  // files from the embedded build under its own policy, which lets only the pages' origin frame it.
  EXPECT_EQ(environment_->schemes, (std::vector<RegisteredScheme>{{"quillo", true, true, {"quillo://analytics.localhost"}}}));
  const std::string frame_origin(context::kAnalyticsFrameOrigin);
  FakeResponse frame = on_loop_.run([&] { return page("/index.html")->frame_request(frame_origin + "/"); });
  EXPECT_EQ(frame.status, 200);
  EXPECT_NE(frame.body.find("<title>Quillo analytics</title>"), std::string::npos) << frame.body;
  EXPECT_NE(frame.headers.find("Content-Type: text/html"), std::string::npos) << frame.headers;
  const std::string frame_policy = context::analytics_frame_policy(kPageOrigin);
  EXPECT_TRUE(frame_policy.ends_with("frame-ancestors http://quillo.localhost")) << frame_policy;
  EXPECT_NE(frame.headers.find("Content-Security-Policy: " + frame_policy), std::string::npos) << frame.headers;
  const std::size_t script = frame.body.find("src=\"/assets/");
  ASSERT_NE(script, std::string::npos) << frame.body;
  const std::string script_path = frame.body.substr(script + 5, frame.body.find('"', script + 5) - script - 5);
  FakeResponse frame_script = on_loop_.run([&] { return page("/index.html")->frame_request(frame_origin + script_path); });
  EXPECT_EQ(frame_script.status, 200) << script_path;
  EXPECT_NE(frame_script.headers.find("Content-Type: text/javascript"), std::string::npos) << frame_script.headers;
  EXPECT_EQ(frame_script.headers.find("Content-Security-Policy"), std::string::npos);
  FakeResponse missing = on_loop_.run([&] { return page("/index.html")->frame_request(frame_origin + "/notes.html"); });
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.reason, "Not Found");
  EXPECT_EQ(missing.body, "asset not found: notes.html");
  EXPECT_NE(missing.headers.find("Content-Type: text/plain"), std::string::npos) << missing.headers;

  // A real command from the main page.
  OrderedJson version = call("/index.html", "get_local_version_info", OrderedJson::object());
  EXPECT_EQ(version["ok"], true) << version.dump();
  EXPECT_EQ(version["value"]["platform"], "windows");
  EXPECT_EQ(version["value"]["versionName"], "1.0.4");

  // A note created from the notes page is in notes.json, in the roaming folder's Quillo.
  OrderedJson created = call("/notes.html", "quillo_notes_create",
                             {{"title", "Bridge note"}, {"content", "written through the bridge"}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  const OrderedJson note = created["value"];
  EXPECT_NE(read_file(notes_file()).find("written through the bridge"), std::string::npos);

  // An outside assistant reads it through the MCP host on loopback.
  OrderedJson info;
  eventually(
      [&] {
        info = call("/notes.html", "quillo_notes_mcp_info", OrderedJson::object());
        return info["value"]["host"]["state"] != "starting";
      },
      kLongWait);
  EXPECT_EQ(info["value"]["host"]["state"], "listening") << info.dump();
  EXPECT_EQ(info["value"]["httpPort"], port_);
  const std::u8string notes_path = notes_file().u8string();
  EXPECT_EQ(info["value"]["notesPath"], std::string(notes_path.begin(), notes_path.end()));
  EXPECT_NE(http_exchange(port_, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n")
                .find("{\"ok\":true}"),
            std::string::npos);
  std::string listed = mcp_post(port_, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                                        {"params", {{"name", "list_notes"}, {"arguments", OrderedJson::object()}}}});
  EXPECT_NE(listed.find("Bridge note"), std::string::npos) << listed;

  // Changes the window handed over while another program held the notes lock stay held
  // through the run and are written when it ends.
  OrderedJson changed = note;
  changed["markdown"] = "kept at the end";
  changed["updatedAt"] = note["updatedAt"].get<std::uint64_t>() + 1;
  const std::wstring lock = (notes_file().parent_path() / "notes.json.lock").wstring();
  {
    HeldByOtherProcess holder(L"hold-notes-lock", {lock});
    ASSERT_TRUE(holder.holding()) << holder.why_not_holding();
    OrderedJson kept = call("/notes.html", "quillo_notes_keep",
                            {{"notes", OrderedJson::array({changed})},
                             {"base", OrderedJson::array({{{"id", note["id"]}, {"updatedAt", note["updatedAt"]}}})},
                             {"deleted", OrderedJson::array()}});
    EXPECT_EQ(kept["ok"], true) << kept.dump();
    EXPECT_EQ(read_file(notes_file()).find("kept at the end"), std::string::npos);
    holder.release();
  }

  // Closing main hides it; a second start of the program hands over and brings it back.
  HWND main = on_loop_.run([&] { return environment_->controllers[0]->parent; });
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return !::IsWindowVisible(main); }, kLongWait));
  EXPECT_TRUE(::IsWindow(main));
  EXPECT_EQ(framework::win32::testing::start_again(kCurrentIdentifier, {}, home_.wstring()), 0u);
  EXPECT_TRUE(eventually([&] { return ::IsWindowVisible(main) != FALSE; }, kLongWait));

  // The user quits from the tray's menu.
  ::PostMessageW(tray, framework::win32::kTrayCallbackMessage, 1, MAKELPARAM(WM_RBUTTONUP, 1));
  HWND menu = framework::win32::testing::open_menu_window();
  ASSERT_TRUE(menu);
  auto texts = framework::win32::testing::menu_item_texts(reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0)));
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Show Quillo", L"Quit"}));
  for (int i = 0; i < 2; ++i) ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(wait_for_program(), 0);
  EXPECT_NE(read_file(notes_file()).find("kept at the end"), std::string::npos) << read_file(notes_file());
}

}  // namespace
}  // namespace quillo::program

// The program's threads (the audio worker, the MCP host) outlive its loop, as in quillo.exe,
// which ends its process at once for them; so does this test program.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quillo::program::end_process(RUN_ALL_TESTS());
}
