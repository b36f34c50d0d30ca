// Launch at login: the reg tool's argument vectors and outcomes with a stand-in process runner,
// and the XDG autostart entry in a real folder.
#include "shell/login_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillo::shell {
namespace {

// Records each command and starts no process. outcome is the tool's exit code, or an error when
// the tool could not be started at all.
class FakeRunner final : public ProcessRunner {
 public:
  Result<int> outcome = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;

  Result<int> run(const std::string& program, const std::vector<std::string>& arguments) override {
    runs.emplace_back(program, arguments);
    return outcome;
  }
};

constexpr const char* kSystemFolder = R"(C:\Windows\System32)";
constexpr const char* kRegTool = R"(C:\Windows\System32\reg.exe)";
// The /f switch keeps reg from asking for confirmation, which would leave it waiting for input.
const std::vector<std::string> kDeleteArgs{"delete", R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)", "/v",
                                           "Quillo", "/f"};

// quoted_path must already carry its outer double quotes. They become part of the stored value and
// keep a path with spaces together as one program name when Windows runs it.
std::vector<std::string> add_args(const std::string& quoted_path) {
  return {"add", R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)", "/v", "Quillo", "/t", "REG_SZ", "/d",
          quoted_path, "/f"};
}

TEST(RunKeyLoginItems, ArgumentVectorsAndOutcomes) {
  // The same path in UTF-16 and in UTF-8, where U+00EF becomes the bytes C3 AF. The outer quotes
  // are added around the path, and the inner ones around x stay as they are.
  const std::u16string path = u"C:\\Program Files\\Quillo\\Qu\u00efllo \"x\".exe";
  const std::string quoted = "\"C:\\Program Files\\Quillo\\Qu\xc3\xafllo \"x\".exe\"";
  // executable is what the path lookup gives and tool what the runner gives. Exit code 1 is a
  // failure when adding but "ok" when deleting, where a missing value is already the wanted state.
  // Deleting also succeeds when the path lookup fails. D800 on its own is half a surrogate pair
  // with no UTF-8 form, so that row ends before the tool is started.
  const struct {
    const char* what;
    bool enabled;
    Result<std::u16string> executable;
    Result<int> tool;
    std::optional<std::vector<std::string>> arguments;  // none: the tool is not started
    std::string outcome;                                 // "ok" or the sentence
  } cases[] = {
      {"add", true, path, 0, add_args(quoted), "ok"},
      {"add refused", true, path, 1, add_args(quoted), "Failed to enable launch at login"},
      {"tool missing", true, path, err("The system cannot find the file specified."), add_args(quoted),
       "The system cannot find the file specified."},
      {"no path", true, err("Access is denied."), 0, std::nullopt, "Access is denied."},
      {"lone surrogate", true, std::u16string(u"C:\\Q") + char16_t(0xD800) + u".exe", 0, std::nullopt,
       "App executable path is not valid Unicode"},
      {"delete", false, path, 0, kDeleteArgs, "ok"},
      {"delete of a missing value", false, path, 1, kDeleteArgs, "ok"},
      {"delete without the tool", false, path, err("The system cannot find the file specified."), kDeleteArgs,
       "The system cannot find the file specified."},
      {"delete needs no path", false, err("Access is denied."), 0, kDeleteArgs, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRunner runner;
    runner.outcome = c.tool;
    RunKeyLoginItems items(runner, kSystemFolder, [&] { return c.executable; });
    Status outcome = items.set_launch_at_login(c.enabled);
    EXPECT_EQ(outcome ? "ok" : outcome.error(), c.outcome);
    if (c.arguments) {
      // Asserted and not merely expected, because the next lines index the first run.
      ASSERT_EQ(runner.runs.size(), 1u);
      EXPECT_EQ(runner.runs[0].first, kRegTool) << "started by its absolute path, not by a program search";
      EXPECT_EQ(runner.runs[0].second, *c.arguments);
    } else {
      EXPECT_TRUE(runner.runs.empty());
    }
  }
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillo-autostart-test.XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Gives an empty string when the entry does not exist, since the stream then has nothing to
  // read.
  std::string entry_text() {
    std::ifstream file(folder_ / "autostart" / "quillo.desktop");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::filesystem::path folder_;
};

TEST_F(XdgAutostartTest, WritesAndRemovesTheEntry) {
  std::filesystem::path executable = "/opt/Quillo App/bin/quillo";
  // The lambda captures executable by reference, so assigning to the variable further down acts
  // like a program that was moved between two starts.
  XdgAutostartLoginItems items(folder_ / "autostart", [&]() -> Result<std::filesystem::path> { return executable; });
  ASSERT_TRUE(items.set_launch_at_login(true));  // the folder is made when missing
  EXPECT_EQ(entry_text(),
            "[Desktop Entry]\nType=Application\nName=Quillo\nExec=\"/opt/Quillo App/bin/quillo\"\nTerminal=false\n");
  executable = "/opt/moved/quillo";
  ASSERT_TRUE(items.set_launch_at_login(true));
  EXPECT_NE(entry_text().find("Exec=\"/opt/moved/quillo\"\n"), std::string::npos) << "every start writes it again";
  // The entry must end up under its final name alone, with no partial file beside it.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "autostart" / "quillo.desktop.partial"));

  ASSERT_TRUE(items.set_launch_at_login(false));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "autostart" / "quillo.desktop"));
  EXPECT_TRUE(items.set_launch_at_login(false)) << "no entry is as good as removed";
}

TEST_F(XdgAutostartTest, FailuresNameTheirCause) {
  // Enabling passes on the lookup's own error text. Disabling works with the same failing lookup,
  // because removing the entry does not need the path.
  XdgAutostartLoginItems no_path(folder_, []() -> Result<std::filesystem::path> { return err("No such file or directory"); });
  EXPECT_EQ(no_path.set_launch_at_login(true).error(), "No such file or directory");
  EXPECT_TRUE(no_path.set_launch_at_login(false));

  // A regular file stands where a parent folder is needed, so the autostart folder cannot be
  // created.
  std::ofstream(folder_ / "file") << "not a folder";
  XdgAutostartLoginItems blocked(folder_ / "file" / "autostart",
                                 []() -> Result<std::filesystem::path> { return std::filesystem::path("/usr/bin/quillo"); });
  EXPECT_FALSE(blocked.set_launch_at_login(true));
}

TEST(AutostartEntry, QuotesTheExecutablePath) {
  // Two layers of escaping apply. A backslash in the path becomes two for the quotes and then four
  // for the file; a double quote gains one backslash, which the file doubles to two. A percent
  // sign is doubled because a single one starts a field code in an Exec line. The bytes C0 AF are
  // an overlong form of the slash, which UTF-8 forbids, so they are refused just like FF.
  const struct {
    std::string path;
    std::string exec;  // the Exec line's value, or the failure
  } cases[] = {
      {"/usr/bin/quillo", R"("/usr/bin/quillo")"},
      {"/home/a b/quillo", R"("/home/a b/quillo")"},
      // " ` $ take a backslash inside quotes, which the file's string escaping doubles.
      {R"(/x/"q"/$HOME/`id`)", R"("/x/\\"q\\"/\\$HOME/\\`id\\`")"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
      {"/x/100%/quillo", R"("/x/100%%/quillo")"},
      {"/x/caf\xc3\xa9/quillo", "\"/x/caf\xc3\xa9/quillo\""},
      {"/x/\xff/quillo", "App executable path is not valid Unicode"},
      {"/x/\xc0\xaf/quillo", "App executable path is not valid Unicode"},
      {"/x/new\nline", "App executable path holds a control character and cannot start at login"},
  };
  for (const auto& c : cases) {
    Result<std::string> entry = autostart_entry(c.path);
    std::string exec;
    if (entry) {
      // Exec= is five characters long, so start is the first character of the value, which runs to
      // the end of that line. The surrounding quotes are part of it and are compared too.
      std::size_t start = entry->find("Exec=") + 5;
      exec = entry->substr(start, entry->find('\n', start) - start);
    }
    EXPECT_EQ(entry ? exec : entry.error(), c.exec) << c.path;
  }
}

TEST(XdgAutostartFolder, FollowsTheConfigHome) {
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string, because the setenv calls below may invalidate the pointer from getenv.
  std::optional<std::string> restore = saved_config ? std::optional<std::string>(saved_config) : std::nullopt;
  setenv("XDG_CONFIG_HOME", "/tmp/config-home", 1);
  EXPECT_EQ(xdg_autostart_folder(), "/tmp/config-home/autostart");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  // The expected path is built from HOME, so this check and the next need that variable to be set.
  EXPECT_EQ(xdg_autostart_folder(), std::filesystem::path(std::getenv("HOME")) / ".config" / "autostart");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(xdg_autostart_folder(), std::filesystem::path(std::getenv("HOME")) / ".config" / "autostart");
  // If the variable was not set before the test, the unsetenv above has already left it that way.
  if (restore) setenv("XDG_CONFIG_HOME", restore->c_str(), 1);
}

}  // namespace
}  // namespace quillo::shell
