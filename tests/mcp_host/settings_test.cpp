// The settings file: strict reading with fallback to the defaults, the exact written text, and
// the port that is chosen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "mcp_host/settings.h"
#include "mcp_test_support.h"

namespace quillo::mcp_host {
namespace {

// Reading is all or nothing: one bad value discards the good ones too. A file with
// readWriteEnabled true and httpPort 65536 therefore reads as the defaults, with writing off, and
// not as writing on with the default port.
TEST(McpSettingsFile, ReadsStrictlyAndFallsBackToTheDefaults) {
  const McpSettings defaults;
  // A key that is absent takes its default and an unknown key is ignored, even when it holds a
  // nested httpPort. A repeated key, a trailing comma, text after the object or a byte that is not
  // UTF-8 spoils the whole file. The port must be an integer from 0 to 65535, so 80.0 and "80" do
  // not count.
  const struct {
    const char* text;
    McpSettings read;
  } cases[] = {
      {R"({"readWriteEnabled": true, "httpPort": 8080})", {true, 8080}},
      {R"({"readWriteEnabled": true})", {true, kDefaultMcpPort}},
      {R"({"httpPort": 0})", {false, 0}},
      {R"({"httpPort": 65535, "other": [1, {"httpPort": "x"}], "more": null})", {false, 65535}},
      {" \n{}\n ", defaults},
      {R"({"readWriteEnabled": "true"})", defaults},
      {R"({"readWriteEnabled": null})", defaults},
      {R"({"readWriteEnabled": 1})", defaults},
      {R"({"readWriteEnabled": true, "httpPort": 65536})", defaults},
      {R"({"readWriteEnabled": true, "httpPort": -1})", defaults},
      {R"({"readWriteEnabled": true, "httpPort": 80.0})", defaults},
      {R"({"readWriteEnabled": true, "httpPort": "80"})", defaults},
      {R"({"readWriteEnabled": true, "httpPort": [80]})", defaults},
      {R"({"readWriteEnabled": true, "readWriteEnabled": true})", defaults},
      {R"({"readWriteEnabled": true,})", defaults},
      {R"({"readWriteEnabled": true} x)", defaults},
      {R"({"readWriteEnabled": true}{})", defaults},
      {R"([{"readWriteEnabled": true}])", defaults},
      {R"(true)", defaults},
      {R"("text")", defaults},
      {R"(null)", defaults},
      {"", defaults},
      {"{\"readWriteEnabled\": true, \"x\": \"\xff\"}", defaults},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mcp_settings(c.text), c.read) << c.text;
}

// The text ends at the closing brace, without a final newline.
TEST(McpSettingsFile, WritesTheFourLineObject) {
  EXPECT_EQ(mcp_settings_text({}), "{\n  \"readWriteEnabled\": false,\n  \"httpPort\": 47843\n}");
  // Port 0 is not written as such; the file gets the same port as the defaults do.
  EXPECT_EQ(mcp_settings_text({true, 0}), "{\n  \"readWriteEnabled\": true,\n  \"httpPort\": 47843\n}");
  EXPECT_EQ(mcp_settings_text({true, 1}), "{\n  \"readWriteEnabled\": true,\n  \"httpPort\": 1\n}");
}

TEST(McpSettingsFile, LoadsAfreshAndSavesByReplacingTheFile) {
  testing::TempNotesDir dir;
  const auto path = dir.folder() / kMcpSettingsFileName;
  // Loading without a file gives the defaults and must not create the file.
  EXPECT_EQ(load_mcp_settings(), McpSettings{});
  EXPECT_FALSE(std::filesystem::exists(path));

  testing::write_file(path, R"({"readWriteEnabled": true, "extra": 1})");
  EXPECT_EQ(load_mcp_settings(), (McpSettings{true, kDefaultMcpPort}));
  // Saving writes the two known settings and nothing else, so the "extra" key of the old file is
  // gone afterwards.
  ASSERT_TRUE(save_mcp_settings({true, 9000}).ok());
  EXPECT_EQ(testing::read_file(path), "{\n  \"readWriteEnabled\": true,\n  \"httpPort\": 9000\n}");
  // The third load in this test gives the third answer, so a load may not keep what an earlier one
  // has read.
  EXPECT_EQ(load_mcp_settings(), (McpSettings{true, 9000}));
  // Only the file itself remains in the folder: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.folder()), {}), 1);
}

TEST(McpSettingsFile, SaveCreatesMissingFoldersAndReportsTheSystemError) {
  testing::TempNotesDir dir;
  ::setenv("QUILLO_NOTES_DATA_DIR", (dir.folder() / "a" / "b").c_str(), 1);
  // Neither "a" nor "b" exists yet; the save has to make both.
  ASSERT_TRUE(save_mcp_settings({}).ok());
  EXPECT_TRUE(std::filesystem::exists(dir.folder() / "a" / "b" / kMcpSettingsFileName));

  // A regular file stands where a folder is needed, so the folder below it cannot be made and the
  // save must fail.
  testing::write_file(dir.folder() / "file", "x");
  ::setenv("QUILLO_NOTES_DATA_DIR", (dir.folder() / "file" / "sub").c_str(), 1);
  Status saved = save_mcp_settings({});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Not a directory");
  // For a load, a folder that cannot be reached is the same as a file that is absent.
  EXPECT_EQ(load_mcp_settings(), McpSettings{});
}

// A FIFO in the file's place (nothing writes into it): reading gives the defaults at once
// instead of waiting for a writer on the caller's thread, and a save refuses it, naming its kind.
TEST(McpSettingsFile, AFifoInItsPlaceIsReadAsTheDefaultsAtOnceAndNotWrittenOver) {
  testing::TempNotesDir dir;
  const auto path = dir.folder() / kMcpSettingsFileName;
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The load runs on a thread of its own, so that the test can stop waiting after ten seconds.
  auto loaded = std::async(std::launch::async, [] { return load_mcp_settings(); });
  // The future of std::async waits for its thread when it is destroyed. If the load were stuck,
  // leaving the test would hang there, so the FIFO is opened for writing first, which releases the
  // reader. O_NONBLOCK keeps that open from blocking in turn if no reader is there.
  if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));  // lets the blocked open go before failing
    FAIL() << "reading a FIFO as the settings file blocked";
  }
  EXPECT_EQ(loaded.get(), McpSettings{});
  Status saved = save_mcp_settings({true, 9000});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Cannot use " + path.string() + ": it is a FIFO, not a regular file");
  // lstat looks at the path itself, to show that the refused save has left the FIFO in place. The
  // word struct is needed because a function named stat exists too.
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// White space around the number is dropped, Unicode kinds included, and one plus sign is allowed.
// A minus sign is refused even in "-0". 0 is a valid reading here; effective_mcp_port decides what
// it means. "\xff" stands apart from "80" because a hex escape would otherwise swallow the digits.
TEST(McpPort, EnvironmentValueReadsAsAPlainDecimalPort) {
  const struct {
    const char* value;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"8080", 8080}, {" 8080 ", 8080}, {"+8080", 8080}, {"\t80\n", 80},    {"0", 0},
      {"65535", 65535}, {"\u00a0443\u3000", 443}, {"65536", std::nullopt}, {"-1", std::nullopt},
      {"-0", std::nullopt}, {"++80", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
      {"8 0", std::nullopt}, {"80a", std::nullopt}, {"0x50", std::nullopt}, {"\xff" "80", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(port_from_environment(c.value), c.port) << c.value;
}

TEST(McpPort, EnvironmentThenFileThenDefault) {
  testing::TempNotesDir dir;
  const auto path = dir.folder() / kMcpSettingsFileName;
  ::unsetenv(kMcpPortVariable);
  EXPECT_EQ(effective_mcp_port(), kDefaultMcpPort);
  testing::write_file(path, R"({"httpPort": 9000})");
  EXPECT_EQ(effective_mcp_port(), 9000);
  ::setenv(kMcpPortVariable, " 8080 ", 1);
  // A readable variable wins over the 9000 in the file.
  EXPECT_EQ(effective_mcp_port(), 8080);
  ::setenv(kMcpPortVariable, "0", 1);
  // 0 counts as a readable value, so it selects the default port and does not fall back to the
  // 9000 in the file.
  EXPECT_EQ(effective_mcp_port(), kDefaultMcpPort);
  // Values that do not read as a port are passed over, and the file decides.
  for (const char* ignored : {"-5", "70000", "port", ""}) {
    ::setenv(kMcpPortVariable, ignored, 1);
    EXPECT_EQ(effective_mcp_port(), 9000) << ignored;
  }
  // The variable still holds the last ignored value, so this 0 comes from the file, and it too
  // means the default port.
  testing::write_file(path, R"({"httpPort": 0})");
  EXPECT_EQ(effective_mcp_port(), kDefaultMcpPort);
  ::unsetenv(kMcpPortVariable);
}

}  // namespace
}  // namespace quillo::mcp_host
