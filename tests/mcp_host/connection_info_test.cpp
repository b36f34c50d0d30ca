// The sidecar's location, the connection information and the three MCP commands as the pages
// call them through the program's command table.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "program/program_commands.h"
#include "framework/testing/testing_app.h"
#include "mcp_host/connection_info.h"
#include "mcp_test_support.h"

namespace quillo::mcp_host {
namespace {

namespace fs = std::filesystem;
using testing::TempNotesDir;

// Folders are searched in the order executable folder, its "resources", the resource folder, its
// "binaries". In each one the .exe name comes before the bare name, and the plain names before
// those with the target triple. The executable's own folder is tried with the plain names only,
// which gives 2 + 4 + 4 + 4 = 14 candidates.
TEST(SidecarLocation, CandidatesInSearchOrder) {
  const std::string n = "quillo-notes-mcp-server.exe";
  const std::string t = "quillo-notes-mcp-server-x86_64-pc-windows-msvc.exe";
  const std::string n_ = "quillo-notes-mcp-server";
  const std::string t_ = "quillo-notes-mcp-server-x86_64-pc-windows-msvc";
  EXPECT_EQ(sidecar_candidates({"/opt/q/quillo", "/res"}),
            (std::vector<fs::path>{"/opt/q/" + n, "/opt/q/" + n_, "/opt/q/resources/" + n, "/opt/q/resources/" + n_,
                                   "/opt/q/resources/" + t, "/opt/q/resources/" + t_, "/res/" + n, "/res/" + n_,
                                   "/res/" + t, "/res/" + t_, "/res/binaries/" + n, "/res/binaries/" + n_,
                                   "/res/binaries/" + t, "/res/binaries/" + t_}));
  // An executable path without a folder: the plain name alone, and no "resources" folder.
  EXPECT_EQ(sidecar_candidates({"quillo", std::nullopt}), (std::vector<fs::path>{n, n_}));
  // Without an executable path the list starts directly with the resource folder.
  EXPECT_EQ(sidecar_candidates({std::nullopt, "/res"}).front(), fs::path("/res/" + n));
  EXPECT_TRUE(sidecar_candidates({}).empty());
}

TEST(SidecarLocation, FirstExistingCandidateElseThePlainNameBesideTheExecutable) {
  TempNotesDir dir;
  const fs::path exe_dir = dir.folder() / "bin";
  const fs::path res = dir.folder() / "res";
  fs::create_directories(exe_dir);
  fs::create_directories(res / "binaries");
  const SidecarSearchRoots roots{exe_dir / "quillo", res};
  // No candidate exists yet, so the answer is a path to a file that is not there. The executable
  // "quillo" was not created either: only the folder part of its path matters.
  EXPECT_EQ(find_sidecar_path(roots), (exe_dir / "quillo-notes-mcp-server.exe").string());
  EXPECT_EQ(find_sidecar_path({}), "quillo-notes-mcp-server.exe");

  // Twelfth of the fourteen candidates, found because the eleven before it are absent.
  testing::write_file(res / "binaries" / "quillo-notes-mcp-server", "");
  EXPECT_EQ(find_sidecar_path(roots), (res / "binaries" / "quillo-notes-mcp-server").string());
  testing::write_file(res / "quillo-notes-mcp-server-x86_64-pc-windows-msvc.exe", "");
  testing::write_file(res / "quillo-notes-mcp-server.exe", "");
  // With three candidates present, the seventh in search order beats the ninth and the twelfth,
  // whatever order they were created in.
  EXPECT_EQ(find_sidecar_path(roots), (res / "quillo-notes-mcp-server.exe").string());
  // Existence is all that counts: a folder of that name beside the executable wins.
  fs::create_directories(exe_dir / "quillo-notes-mcp-server");
  EXPECT_EQ(find_sidecar_path(roots), (exe_dir / "quillo-notes-mcp-server").string());
}

// Runs commands by name through the program's real dispatcher, with a new app and notes folder for
// each test. dir_ is constructed before SetUp runs, and app_, declared after it, is destroyed
// first.
class McpCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kMcpPortVariable);
    framework::AppBuilder builder;
    builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
    app_ = framework::testing::TestingApp::start(builder, {}).first;
  }
  // The answer as JSON text, or "rejected: " and the reason.
  std::string invoke(const std::string& name, OrderedJson arguments = OrderedJson::object()) {
    // An empty result means that no command has this name. A rejection keeps its JSON form, so a
    // text reason appears with its quotes, as in rejected: "Not a directory".
    auto settled = app_->invoke(name, std::move(arguments));
    if (!settled) return "<unknown command>";
    return settled->resolved ? settled->value.dump() : "rejected: " + settled->value.dump();
  }
  fs::path settings_file() const { return dir_.folder() / kMcpSettingsFileName; }

  TempNotesDir dir_;
  std::shared_ptr<framework::testing::TestingApp> app_;
};

TEST_F(McpCommands, InfoReportsTheDefaultsAndCreatesNothing) {
  // Parsed as OrderedJson so that the members keep the order in which they were sent, which the
  // key list below compares.
  auto info = OrderedJson::parse(invoke("quillo_notes_mcp_info"));
  EXPECT_EQ(info["httpUrl"], "http://127.0.0.1:47843/mcp");
  EXPECT_EQ(info["httpPort"], 47843);
  EXPECT_EQ(info["stdioCommand"], find_sidecar_path());
  EXPECT_EQ(info["stdioArgs"], OrderedJson({"serve", "--stdio"}));
  EXPECT_EQ(info["notesPath"], (dir_.folder() / "notes.json").string());
  EXPECT_EQ(info["readWriteEnabled"], false);
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  // There is no "host" member here, because this app manages no McpHostStatus.
  EXPECT_EQ(keys, (std::vector<std::string>{"httpUrl", "httpPort", "stdioCommand", "stdioArgs", "notesPath",
                                            "readWriteEnabled"}));
  EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(McpCommands, InfoCarriesThisRunsHostIdentityAndHowItsBindWent) {
  auto status = std::make_shared<McpHostStatus>("run-1");
  // The app shares this object with the test, so each later info call sees the state that the last
  // step left.
  ASSERT_TRUE(app_->state().manage(status));
  // The rows build on each other and must run in this order. EADDRINUSE is reported as "port-held"
  // and EACCES as "not-started". The "error" member is absent until a bind has failed.
  const struct {
    std::function<void()> step;
    std::string host;
  } cases[] = {
      {[] {}, R"({"state":"starting","port":0,"instance":"run-1"})"},
      {[&] { status->bound(4000); }, R"({"state":"listening","port":4000,"instance":"run-1"})"},
      {[&] { status->bind_failed(4000, EADDRINUSE, "Address already in use"); },
       R"({"state":"port-held","port":4000,"instance":"run-1","error":"Address already in use"})"},
      {[&] { status->bind_failed(80, EACCES, "Permission denied"); },
       R"({"state":"not-started","port":80,"instance":"run-1","error":"Permission denied"})"},
  };
  for (const auto& c : cases) {
    c.step();
    EXPECT_EQ(OrderedJson::parse(invoke("quillo_notes_mcp_info"))["host"].dump(), c.host);
  }
  // A new run has a new identity: 32 hexadecimal digits, never the same twice.
  McpHostStatus one, two;
  EXPECT_EQ(one.instance().size(), 32u);
  EXPECT_EQ(one.instance().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(one.instance(), two.instance());
}

TEST_F(McpCommands, SettingThePortStoresItAndTheInfoFollowsUnlessTheEnvironmentOverrides) {
  // Port 0 stands for the default, and both the answer and the file get 47843 in its place.
  EXPECT_EQ(invoke("quillo_notes_set_mcp_port", {{"port", 0}}), R"({"readWriteEnabled":false,"httpPort":47843})");
  EXPECT_EQ(testing::read_file(settings_file()), "{\n  \"readWriteEnabled\": false,\n  \"httpPort\": 47843\n}");
  EXPECT_EQ(invoke("quillo_notes_set_mcp_port", {{"port", 8080}}), R"({"readWriteEnabled":false,"httpPort":8080})");
  EXPECT_EQ(OrderedJson::parse(invoke("quillo_notes_mcp_info"))["httpUrl"], "http://127.0.0.1:8080/mcp");
  ::setenv(kMcpPortVariable, "9000", 1);
  // The file still says 8080, but the variable wins for as long as it is set.
  EXPECT_EQ(OrderedJson::parse(invoke("quillo_notes_mcp_info"))["httpPort"], 9000);
  ::unsetenv(kMcpPortVariable);

  const std::string before = testing::read_file(settings_file());
  // One value above the 16-bit port range, one below it, a fraction and a number sent as text.
  // None may be rounded, wrapped or converted into a port.
  for (OrderedJson port : {OrderedJson(70000), OrderedJson(-1), OrderedJson(8080.5), OrderedJson("80")})
    EXPECT_TRUE(invoke("quillo_notes_set_mcp_port", {{"port", port}}).starts_with("rejected: ")) << port;
  // A rejected call must leave the stored settings byte for byte as they were.
  EXPECT_EQ(testing::read_file(settings_file()), before);
}

TEST_F(McpCommands, SettingTheSwitchKeepsThePortAsReadAndDropsOtherMembers) {
  testing::write_file(settings_file(), R"({"httpPort": 0, "other": true})");
  // The answer repeats the port as it was read, 0, while the file written by the same call gets
  // the default 47843. The next call reads that file and therefore answers 47843.
  EXPECT_EQ(invoke("quillo_notes_set_mcp_read_write", {{"enabled", true}}), R"({"readWriteEnabled":true,"httpPort":0})");
  EXPECT_EQ(testing::read_file(settings_file()), "{\n  \"readWriteEnabled\": true,\n  \"httpPort\": 47843\n}");
  EXPECT_EQ(OrderedJson::parse(invoke("quillo_notes_mcp_info"))["readWriteEnabled"], true);
  EXPECT_EQ(invoke("quillo_notes_set_mcp_read_write", {{"enabled", false}}),
            R"({"readWriteEnabled":false,"httpPort":47843})");
  EXPECT_TRUE(invoke("quillo_notes_set_mcp_read_write", {{"enabled", "yes"}}).starts_with("rejected: "));
}

TEST_F(McpCommands, AFailedWriteRejectsWithTheSystemText) {
  // A regular file takes the place of the data folder, so nothing can be created beneath it and
  // both setters fail with the system's ENOTDIR text.
  testing::write_file(dir_.folder() / "file", "");
  ::setenv("QUILLO_NOTES_DATA_DIR", (dir_.folder() / "file").c_str(), 1);
  EXPECT_EQ(invoke("quillo_notes_set_mcp_read_write", {{"enabled", true}}), R"(rejected: "Not a directory")");
  EXPECT_EQ(invoke("quillo_notes_set_mcp_port", {{"port", 1}}), R"(rejected: "Not a directory")");
}

}  // namespace
}  // namespace quillo::mcp_host
