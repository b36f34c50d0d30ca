/*
 * Checks the values build_app_context puts together: the program's identity and packaging, its
 * three windows, its version text and its default window icon. Most checks compare fields with
 * literals, so a deliberate change of the configuration has to be made here too. The icon test
 * goes outside the process: it runs ImageMagick's convert and identify through a shell and
 * compares raw pixel bytes, finding the pictures through source_dir. Without those tools or the
 * icon files it fails rather than being skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "context/app_context.h"

namespace quillo::context {
namespace {

std::string source_dir() {
  // When the variable is not set the current directory is used, so the tests must then be started
  // from the directory that holds icons.
  const char* dir = std::getenv("QUILLO_SOURCE_DIR");
  return dir ? dir : ".";
}

// Standard output of a shell command; empty when it fails.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // The count from fread is passed on to append because the output may be raw pixels, in which
  // zero bytes are ordinary data.
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // A command that ends with a non-zero status loses whatever it printed, so callers never compare
  // a partial picture. A pipe that could not be opened gives the same empty string.
  return pclose(pipe) == 0 ? out : std::string();
}

TEST(BuildAppContext, CarriesTheIdentityAndPackaging) {
  const AppContext context = build_app_context(embedded_asset_table());
  const BuiltinConfig& c = context.config;
  EXPECT_EQ(c.product_name, "Quillo");
  EXPECT_EQ(c.version, "1.0.4");
  EXPECT_EQ(c.identifier, "com.quillo.desktop");
  EXPECT_EQ(c.dev_url, "http://127.0.0.1:5173/");
  EXPECT_EQ(c.frontend_dist, "../web/dist");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/icon.ico", "icons/icon.icns", "icons/icon.png",
                                                       "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"}));
  EXPECT_EQ(c.sidecars, std::vector<std::string>{"binaries/quillo-notes-mcp-server"});
  EXPECT_EQ(c.security.capabilities, std::vector<std::string>{"default"});
  // Compares addresses: the context refers to the table it was given, not to a copy.
  EXPECT_EQ(context.assets, &embedded_asset_table());

  const ProductInfo& p = context.product;
  EXPECT_EQ(p.name, "Quillo");
  EXPECT_EQ(p.package_name, "quillo");
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.version.major, 1u);
  EXPECT_EQ(p.version.minor, 0u);
  EXPECT_EQ(p.version.patch, 4u);
  // The version is held twice, as text in the config and as numbers in the product; the two must
  // be raised together.
  EXPECT_EQ(p.version.to_string(), c.version);
}

TEST(BuildAppContext, DefinesTheThreeWindowsInCreationOrder) {
  const std::vector<WindowSpec> windows = build_app_context(embedded_asset_table()).config.windows;
  // Stops the test here on a wrong count, because the loop below indexes both lists up to 2.
  ASSERT_EQ(windows.size(), 3u);
  struct Row {
    const char* label;
    const char* url;
    const char* title;
    double width, height;
    // Empty braces in a row mean that no limit is set, which is not the same as a limit of 0.
    std::optional<double> min_width, min_height, max_width, max_height;
    bool center, resizable, shadow, visible, always_on_top, skip_taskbar;
  };
  const Row rows[] = {
      {"main", "index.html", "Quillo", 920, 620, 560, 360, 1440, 900, true, true, true, true, false, false},
      {"overlay", "overlay.html", "Quillo Overlay", 360, 96, {}, {}, {}, {}, false, false, false, false, true, true},
      {"notes", "notes.html", "Quillo Notes", 780, 580, 640, 480, {}, {}, true, true, true, false, false, false},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const WindowSpec& w = windows[i];
    const Row& r = rows[i];
    SCOPED_TRACE(r.label);
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.url, r.url);
    EXPECT_EQ(w.title, r.title);
    EXPECT_EQ(w.width, r.width);
    EXPECT_EQ(w.height, r.height);
    EXPECT_EQ(w.min_width, r.min_width);
    EXPECT_EQ(w.min_height, r.min_height);
    EXPECT_EQ(w.max_width, r.max_width);
    EXPECT_EQ(w.max_height, r.max_height);
    EXPECT_FALSE(w.x || w.y);
    EXPECT_EQ(w.center, r.center);
    EXPECT_EQ(w.resizable, r.resizable);
    EXPECT_EQ(w.shadow, r.shadow);
    EXPECT_EQ(w.visible, r.visible);
    EXPECT_EQ(w.always_on_top, r.always_on_top);
    EXPECT_EQ(w.skip_taskbar, r.skip_taskbar);
    // the same for all three
    EXPECT_TRUE(w.maximizable && w.minimizable && w.closable && w.transparent && w.focus && w.focusable &&
                w.drag_drop_enabled);
    EXPECT_FALSE(w.decorations || w.zoom_hotkeys_enabled);
  }
}

// The pre-release part follows a hyphen and the build part a plus sign, in that order; an empty
// part leaves out its sign as well.
TEST(SemanticVersion, PrintsInItsStandardForm) {
  const std::pair<SemanticVersion, const char*> cases[] = {
      {{1, 0, 4, "", ""}, "1.0.4"},
      {{10, 20, 30, "beta.2", ""}, "10.20.30-beta.2"},
      {{1, 0, 4, "", "build.7"}, "1.0.4+build.7"},
      {{0, 0, 1, "rc.1", "sha.5114f85"}, "0.0.1-rc.1+sha.5114f85"},
  };
  for (const auto& [version, text] : cases) EXPECT_EQ(version.to_string(), text);
}

// The default window icon is pixel for pixel the 32 x 32 picture of the program's icon, both as
// icons/32x32.png and as the 32 x 32 image inside icons/icon.ico (decoded here by ImageMagick).
TEST(DefaultWindowIcon, IsThe32PixelImageOfTheProgramIcon) {
  const WindowIcon icon = build_app_context(embedded_asset_table()).default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 x 32 pixels at four bytes each make 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const std::string pixels(icon.rgba.begin(), icon.rgba.end());

  const std::string icons = source_dir() + "/icons/";
  // The rgba output has no header, just four bytes for each pixel at depth 8, so it can be
  // compared directly with the icon's own bytes.
  const std::string png = run("convert '" + icons + "32x32.png' -depth 8 rgba:-");
  ASSERT_EQ(png.size(), 4096u) << "ImageMagick could not decode 32x32.png";
  EXPECT_EQ(png, pixels);

  // Prints one line for each image in the file, its index and its width. The doubled backslash
  // leaves the line feed escape for ImageMagick to interpret.
  std::istringstream scenes(run("identify -format '%p %w\\n' '" + icons + "icon.ico'"));
  std::optional<int> scene;
  // Reads pairs until the text runs out. If several images are 32 wide, the last one is taken.
  for (int index, width; scenes >> index >> width;)
    if (width == 32) scene = index;
  ASSERT_TRUE(scene) << "icon.ico has no 32 x 32 image";
  EXPECT_EQ(run("convert '" + icons + "icon.ico[" + std::to_string(*scene) + "]' -depth 8 rgba:-"), pixels);
}

}  // namespace
}  // namespace quillo::context
