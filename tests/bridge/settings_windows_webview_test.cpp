// The settings store in three real WebKitGTK windows, as the program's main, overlay and notes
// windows hold it: each page runs in a web process of its own, whose copy of the one web storage
// learns another window's write a moment later, often after an event sent at the same time. The
// page (web/browser-tests/settings-windows-page, built here with the pages' own tools) runs 20
// trials in which one window changes its settings (the main window its language and placement
// along with a transform) and the other two then make changes of their own; it reports how many
// trials ended with every change stored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "context/asset_table.h"
#include "framework/gtk/gtk_app.h"
#include "page_report.h"
#include "secure_storage/operations.h"
#include "secure_storage/secret_store.h"

namespace quillo {
namespace {

using framework::Json;
namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

framework::WindowSpec window(const std::string& label) {
  framework::WindowSpec spec;
  spec.label = label;
  spec.url = "index.html";
  spec.title = "Settings " + label;
  spec.width = 240;
  spec.height = 160;
  return spec;
}

TEST(SettingsWindowsWebview, ASettingChangedInOneWindowSurvivesTheWritesOfTheOtherTwo) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  const char* source = std::getenv("QUILLO_SOURCE_DIR");
  ASSERT_TRUE(source) << "ctest sets QUILLO_SOURCE_DIR";
  char pattern[] = "/tmp/quillo-settings-windows-test.XXXXXX";
  const fs::path folder = mkdtemp(pattern);
  const fs::path page = folder / "page";
  const std::string build = std::string("node '") + source + "/web/browser-tests/settings-windows-page/build.mjs' '" +
                            page.string() + "' >'" + (folder / "build.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << read_file(folder / "build.log").value_or("");

  framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.settings-windows-test";
  config.data_dir = folder / "data";
  config.cache_dir = folder / "cache";
  config.runtime_dir = folder / "runtime";
  config.serve = [&](std::string_view url) -> Result<context::ServedAsset> {
    const std::string path = context::asset_request_path(url, framework::gtk::kPageOrigin);
    auto text = read_file(page / path.substr(1));
    if (!text) return err("asset not found: " + path);
    const std::string type = path.ends_with(".js") ? "text/javascript" : "text/html";
    return context::ServedAsset{{text->begin(), text->end()}, type, std::nullopt};
  };
  config.windows = {window("main"), window("overlay"), window("notes")};

  const std::optional<Json> report = testing::run_until_page_reports(config, std::chrono::seconds(240), [&](framework::AppBuilder& builder) {
    secure_storage::add_secure_storage_operations(builder, [&] { return secure_storage::make_file_store(folder / "keys.json"); });
  });
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  ASSERT_TRUE(report);
  std::cout << "settings survived in " << (*report)["survived"] << " of " << (*report)["trials"] << " trials\n";
  EXPECT_EQ((*report)["survived"], (*report)["trials"]) << (*report)["failures"].dump(2);
}

}  // namespace
}  // namespace quillo
