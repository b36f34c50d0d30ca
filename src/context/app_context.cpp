#include "context/app_context.h"

#include "context/generated.h"

namespace quillo::context {

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build_metadata.empty()) text += "+" + build_metadata;
  return text;
}

// The generator has already checked every value (the version parses as a semantic version, the
// development server URL is a loopback http URL), so there is nothing left that can fail here.
AppContext build_app_context(const AssetTable& assets) {
  AppContext context;
  context.config = generated::builtin_config();
  context.product = generated::product_info();
  context.assets = &assets;
  context.default_window_icon = WindowIcon{generated::default_window_icon_rgba(), 32, 32};
  return context;
}

}  // namespace quillo::context
