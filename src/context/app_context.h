// The start-up record: the built-in configuration, the product information, the default window
// icon and the embedded asset table, put together once before the event loop runs. Every value
// here is fixed when the program is built (generated from app/config/); nothing is read from a
// configuration file at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"
#include "context/window_spec.h"
#include "core/result.h"

namespace quillo::context {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;     // after "-", empty when none
  std::string build_metadata;  // after "+", empty when none
  std::string to_string() const;
};

struct SecuritySettings {
  std::string content_security_policy;
  std::vector<std::string> capabilities;  // by identifier
};

struct BuiltinConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSpec> windows;  // in creation order
  SecuritySettings security;
  std::string dev_url;
  std::string frontend_dist;  // relative to the native package's folder
  std::vector<std::string> bundle_icons;
  std::vector<std::string> sidecars;
};

struct ProductInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// 32 x 32 pixels, RGBA, 8 bits a channel, not premultiplied, rows from the top.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  BuiltinConfig config;
  ProductInfo product;
  const AssetTable* assets = nullptr;
  WindowIcon default_window_icon;
};

AppContext build_app_context(const AssetTable& assets);

}  // namespace quillo::context
