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

// Read-only tables in the program image. `assets` and `page_hashes` are sorted by path in byte
// order when they are made (at build time), so a lookup is a binary search over constant data
// and nothing is built at start-up.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const PolicyHash> script_hashes;  // one per ".js" file, in byte order of their paths
  std::span<const PageHashes> page_hashes;
};

// What a request to the program's own origin is answered with.
struct ServedAsset {
  std::vector<std::uint8_t> bytes;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // pages only
  int status = 200;  // 404: a file the origin does not have, with the lookup's text as the body
};

// The table generated from web/dist when the program was built.
const AssetTable& embedded_asset_table();

// The entry whose path equals key byte for byte.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key);

// The decompressed bytes of that entry; nothing when there is none or its stream does not decode
// completely. Every call decompresses anew into a buffer of the caller's.
std::optional<std::vector<std::uint8_t>> read_asset(const AssetTable& table, std::string_view key);

// The hashes a served page adds to its policy: every script hash, then the page's own.
std::vector<PolicyHash> page_policy_hashes(const AssetTable& table, std::string_view page);

// The policy header of a page: the configured policy with script hashes appended to
// "script-src" and style hashes to "style-src" (each created, with 'self', when missing).
std::string page_policy_header(std::string_view content_security_policy, std::span<const PolicyHash> hashes);

// An origin to allow wherever the policy allows another: a service's overridden address beside
// its default one.
struct SourceAddition {
  std::string listed_origin;  // "https://api.groq.com"
  std::string added_origin;   // "http://localhost:4321"
};

// The policy with added_origin appended to every directive that lists listed_origin (alone or
// with a path below it); directives that do not list it stay as they are.
std::string policy_with_added_sources(std::string_view content_security_policy, std::span<const SourceAddition> additions);

// Reads text as a Windows path and writes it as a table key: "/" and "\" separate segments,
// empty and "." segments are dropped, ".." is kept, a drive or share prefix stays in front.
std::string asset_key(std::string_view text);

// The path of a request URL as lookup_asset takes it: query and fragment dropped, the part after
// origin; empty for a URL on any other origin.
std::string asset_request_path(std::string_view url, std::string_view origin);

// True when the URL (query and fragment aside) is the origin itself or a path below it.
bool is_on_origin(std::string_view url, std::string_view origin);

// Answers a request of a window to the program's own origin: the path as asked, with ".html",
// with "/index.html", else the main page. The error is the text a 500 answer carries.
Result<ServedAsset> lookup_asset(const AssetTable& table, std::string_view content_security_policy,
                                 std::string_view request_path);

}  // namespace quillo::context
