// The web files the program carries inside itself: one Brotli stream per file, made at build
// time from the web build's output, looked up and decompressed per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillo::context {

struct EmbeddedAsset {
  std::string_view path;  // "/" then the path below the build folder
  std::span<const std::uint8_t> data;  // one Brotli stream
};

enum class PolicyHashKind { Script, Style };

struct PolicyHash {
  PolicyHashKind kind;
  std::string_view text;  // 'sha256-<Base64>'
};

struct PageHashes {
  std::string_view page;  // "/index.html", ...
  std::span<const PolicyHash> hashes;
};

// Read-only tables in the program image; the lookup structure is fixed at build time.
struct AssetTable {
  // Finds the entry whose path equals key byte for byte.
  const EmbeddedAsset* (*find)(std::string_view key);
  std::span<const EmbeddedAsset> assets;
  std::span<const PolicyHash> script_hashes;  // one per ".js" file, in byte order of their paths
  std::span<const PageHashes> page_hashes;
};

// What a request to the program's own origin is answered with.
struct ServedAsset {
  std::vector<std::uint8_t> bytes;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // pages only
};

// The table generated from web/dist when the program was built.
const AssetTable& embedded_asset_table();

}  // namespace quillo::context
