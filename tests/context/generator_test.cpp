// The build-time generator refuses data the program cannot honour, so a wrong data file fails the
// build instead of shipping a configuration that is silently ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

fs::path from_env(const char* name) {
  const char* dir = std::getenv(name);
  return dir ? fs::path(dir) : fs::current_path();
}

// The status is what pclose returns, a wait status and not the plain exit code: on Linux a program
// that exits with 1 gives 256 here. The tests therefore only compare it with 0.
struct Outcome {
  int status;
  std::string output;
};

Outcome run(const std::string& command) {
  // If the pipe cannot be opened, the status stays -1 and the output empty. That passes the status
  // check of a refusal test, but its search for the error text then fails.
  Outcome result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // The output has been read to its end before this waits for the child, so a child with much to
  // print is not left stuck on a full pipe.
  result.status = pclose(pipe);
  return result;
}

Json read_json(const fs::path& path) {
  std::ifstream in(path);
  return Json::parse(in);
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Gives each test a working folder named after the process id, so test processes running side by
// side do not overwrite each other's files.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("quillo-gen-" + std::to_string(::getpid()));
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Runs the config step over the real data files after edit changed one of them.
  Outcome config(const std::string& file, const std::function<void(Json&)>& edit, const std::string& extra = "") {
    const fs::path config_dir = from_env("QUILLO_SOURCE_DIR") / "app" / "config";
    // All three files are copied, as the generator takes them together, and only the one named by
    // file is edited. A name that matches none, such as the empty string, leaves the data as it
    // is.
    for (const char* name : {"app.json", "windows.json", "security.json"}) {
      Json data = read_json(config_dir / name);
      if (file == name) edit(data);
      write_text(work_ / name, data.dump(2));
    }
    return run(generator() + " config --app " + (work_ / "app.json").string() + " --windows " +
               (work_ / "windows.json").string() + " --security " + (work_ / "security.json").string() + " --icon " +
               (from_env("QUILLO_SOURCE_DIR") / "icons" / "32x32.png").string() + " " + extra + " --out " +
               (work_ / "out.cpp").string());
  }

  std::string generator() const { return QUILLO_CONTEXT_GEN; }
  std::string output_text() const {
    std::ifstream in(work_ / "out.cpp");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path work_;
};

TEST_F(Generator, SubstitutesTheBuildSettingIntoThePolicy) {
  Outcome result = config("", [](Json&) {}, "--define policy_host=policy.example.org");
  ASSERT_EQ(result.status, 0) << result.output;
  // The spaces and the neighbouring source are part of the match, so it shows the placeholder
  // replaced whole and at its place in the order.
  EXPECT_NE(output_text().find(" https://policy.example.org https://raw.githubusercontent.com"), std::string::npos);
}

TEST_F(Generator, RefusesDataTheProgramCannotHonour) {
  struct Case {
    const char* file;
    std::function<void(Json&)> edit;
    const char* error;
  };
  // Each edit breaks one rule in otherwise real data. In the case of the source with a semicolon,
  // the text joined into a policy would end its directive and start a new script-src that allows
  // everything.
  const Case cases[] = {
      {"windows.json", [](Json& w) { w[1]["fullscreen"] = true; }, "windows[1]: fullscreen is only supported as false"},
      {"windows.json", [](Json& w) { w[0]["colour"] = "red"; }, "windows[0]: unknown key colour"},
      {"windows.json", [](Json& w) { w[2].erase("title"); }, "windows[2]: missing key title"},
      {"windows.json", [](Json& w) { w[2]["label"] = "main"; }, "labels must be unique"},
      {"windows.json", [](Json& w) { w[0]["minWidth"] = "wide"; }, "minWidth must be a number or null"},
      {"app.json", [](Json& a) { a["version"] = "1.0"; }, "version 1.0 is not a semantic version"},
      {"app.json", [](Json& a) { a["version"] = "01.0.4"; }, "not a semantic version"},
      {"app.json", [](Json& a) { a["build"]["devUrl"] = "http://example.com:5173/"; }, "is not an http URL on the loopback host"},
      {"app.json", [](Json& a) { a["services"] = Json{{"shell", Json::object()}}; }, "services is only supported as {}"},
      {"security.json", [](Json& s) { s["csp"][1]["sources"].push_back("https://a.example; script-src *"); },
       "bad source"},
      {"security.json", [](Json& s) { s["csp"][0]["sources"].push_back("https://${other}"); },
       "no value given for ${other}"},
      {"security.json", [](Json& s) { s["freezePrototype"] = true; }, "freezePrototype is only supported as false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // policy_host is given in each case, so the ${other} case fails for its own placeholder alone.
    Outcome result = config(c.file, c.edit, "--define policy_host=policy.example.org");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find(c.error), std::string::npos) << result.output;
  }
}

TEST_F(Generator, RefusesAWebBuildWithoutTheMainPage) {
  fs::create_directories(work_ / "dist" / "assets");
  // The folder holds a script, so what is refused is the missing page and not an empty build.
  write_text(work_ / "dist" / "assets" / "main.js", "1");
  Outcome result = run(generator() + " assets --dist " + (work_ / "dist").string() + " --out " + (work_ / "a.cpp").string());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("index.html is missing"), std::string::npos) << result.output;
}

}  // namespace
