// The page operations of the Win32 backend on Wine's real shell and dialogs: the addresses the
// shell refuses to open, the folders downloads and the save dialog start in, and the dialog
// itself, dismissed by the user.
#include "framework/win32/page_operations_win32.h"

#include <gtest/gtest.h>

#include "event_loop.h"
#include "framework/testing/testing_app.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

// Looks up a registered operation by name, runs it against a testing app and keeps its answer in a
// responder shared with the operation, so that a test can compare the success flag and the JSON as
// one pair. The shell cases take that path after add_page_operations has filled the builder. The
// dialog cases call the folder and dialog functions directly. The dismissal case needs a helper
// thread to play the user, because the loop thread is busy inside the dialog until it closes.
class RecordingResponder : public Responder {
 public:
  void resolve(Json value) override { outcome = {true, std::move(value)}; }
  void reject(Json reason) override { outcome = {false, std::move(reason)}; }
  // Empty until an answer comes; true marks a resolve and false a reject. A second answer would
  // overwrite the first.
  std::optional<std::pair<bool, Json>> outcome;
};

// Gives nullopt both for an unknown name and for an operation that has not answered when its call
// returns, so it suits only operations that answer synchronously.
std::optional<std::pair<bool, Json>> call_operation(const AppBuilder& builder, const std::string& name, const Json& args) {
  auto operation = builder.framework_operations().find(name);
  if (operation == builder.framework_operations().end()) return std::nullopt;
  auto responder = std::make_shared<RecordingResponder>();
  auto app = framework::testing::TestingApp::create();
  operation->second(*app, FrameworkCall{name, "main", "quillo://localhost/index.html", true}, args, responder);
  return responder->outcome;
}

TEST(ShellOpen, RefusesEveryAddressButWebMailAndPhoneBeforeTheShellSeesIt) {
  AppBuilder builder;
  add_page_operations(builder);
  // The entry with a leading space is refused although the address after it is a web one: the text
  // is judged as given, without trimming.
  const char* refused[] = {
      "file:///C:/windows/notepad.exe",
      "C:\\windows\\notepad.exe",
      "notepad.exe",
      "\\\\server\\share\\setup.exe",
      "javascript:alert(1)",
      "ms-settings:privacy",
      "shell:startup",
      "search-ms:query=x",
      " https://example.com/",
      "",
  };
  for (const char* url : refused) {
    auto outcome = call_operation(builder, "plugin:shell|open", Json{{"path", url}});
    ASSERT_TRUE(outcome) << url;
    EXPECT_EQ(*outcome, std::make_pair(false, Json(std::string("the shell opens only mailto:, tel:, http:// and "
                                                                "https:// addresses, not `") + url + "`")));
  }
  auto missing = call_operation(builder, "plugin:shell|open", Json::object());
  EXPECT_EQ(missing, std::make_pair(false, Json("invalid args `path` for command `plugin:shell|open`: expected a string")));
}

TEST(SaveDialog, DownloadsAndTheDialogStartInTheUsersDownloadsFolder) {
  std::optional<std::filesystem::path> downloads = known_downloads_folder();
  ASSERT_TRUE(downloads);
  EXPECT_TRUE(std::filesystem::is_directory(*downloads)) << downloads->string();
  EXPECT_FALSE(profile_folder().empty());
  EXPECT_NE(*downloads, profile_folder());
  EXPECT_EQ(windows_download_folder(), *downloads);
  SaveDialogRequest bare;
  EXPECT_EQ(save_dialog_start_folder(bare), *downloads);
  // A bare file name carries no folder, so the start folder stays the downloads folder; the path
  // in the next case does carry one, and C:\exports wins.
  SaveDialogRequest named = read_save_dialog_args(Json{{"defaultPath", "notes.json"}});
  EXPECT_EQ(save_dialog_start_folder(named), *downloads);
  SaveDialogRequest placed = read_save_dialog_args(Json{{"defaultPath", "C:\\exports\\notes.json"}});
  EXPECT_EQ(save_dialog_start_folder(placed), std::filesystem::path("C:\\exports"));
}

TEST(SaveDialog, ADismissedDialogAnswersNothingChosen) {
  testing::EventLoopThread loop;
  // The process id makes the title unique to this run, because the helper thread finds the dialog
  // by title alone.
  const std::string title = "Export notes " + std::to_string(::GetCurrentProcessId());
  SaveDialogRequest request = read_save_dialog_args(
      Json{{"title", title}, {"defaultPath", "notes.json"}, {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}});
  // Three layers: whether the call has returned, whether the dialog worked, and whether a path was
  // chosen.
  std::optional<Result<std::optional<std::filesystem::path>>> answer;
  std::thread user([&] {
    std::wstring wide_title = wide(title);
    HWND dialog = nullptr;
    testing::eventually([&] { return (dialog = ::FindWindowW(nullptr, wide_title.c_str())) != nullptr; });
    // Posting to a null handle would put the message in this thread's own queue, hence the check.
    if (dialog) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  answer = loop.run([&] { return run_save_dialog(nullptr, request); });
  user.join();
  ASSERT_TRUE(*answer) << answer->error();
  EXPECT_FALSE(**answer);
}

}  // namespace
}  // namespace quillo::framework::win32
