// The editor benchmark's floor window: the program's own WebKitGTK framework showing one page of
// a folder (the bare editor built beside the benchmark) in a window made like the notes window,
// under the title "Editor floor". No commands, no store: only the page.
//
//   editor_floor_host <folder> <page path and query, e.g. floor.html?note=200.md>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "context/app_context.h"
#include "framework/builder.h"
#include "framework/gtk/gtk_app.h"

namespace {

using quillo::Result;
using quillo::context::ServedAsset;

std::string content_type_of(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".ttf") return "application/font-sfnt";
  return "text/plain";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: editor_floor_host <folder> <page>\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  quillo::context::AppContext context = quillo::context::build_app_context(quillo::context::embedded_asset_table());

  quillo::framework::gtk::GtkAppConfig config;
  config.identifier = "com.quillo.editor-floor";
  for (const auto& spec : context.config.windows) {
    if (spec.label != "notes") continue;
    auto floor = spec;
    floor.url = argv[2];
    floor.title = "Editor floor";
    floor.visible = true;
    config.windows.push_back(floor);
  }
  config.data_dir = folder / ".data";
  config.cache_dir = folder / ".cache";
  config.runtime_dir = folder / ".runtime";
  config.window_icon = context.default_window_icon;
  config.serve = [folder](std::string_view url) -> Result<ServedAsset> {
    std::string path(url.substr(quillo::framework::gtk::kPageOrigin.size()));
    path = path.substr(0, path.find_first_of("?#"));
    const std::filesystem::path file = (folder / std::filesystem::path(path).relative_path()).lexically_normal();
    std::ifstream in(file, std::ios::binary);
    if (!in) return quillo::err("not found: " + path);
    return ServedAsset{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), content_type_of(file), std::nullopt};
  };
  quillo::framework::AppBuilder builder;
  auto ran = quillo::framework::gtk::run_gtk_app(builder, config);
  if (!ran) {
    std::fprintf(stderr, "editor_floor_host: %s\n", ran.error().c_str());
    return 1;
  }
  return *ran;
}
