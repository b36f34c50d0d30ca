// The table compiled into the program holds exactly the files of the web build, each one
// decodable Brotli stream of the file's bytes, with the script hashes over those bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "context/asset_table.h"
#include "test_table.h"

namespace quillo::context {
namespace {

namespace fs = std::filesystem;

// Every file of web/dist by its key ("/" + path below the folder), in byte order of the keys.
std::map<std::string, std::string> dist_files() {
  const char* source = std::getenv("QUILLO_SOURCE_DIR");
  const fs::path dist = fs::path(source ? source : ".") / "web" / "dist";
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files["/" + fs::relative(entry.path(), dist).generic_string()] = bytes.str();
  }
  return files;
}

// The window size a Brotli stream header declares (RFC 7932, section 9.1).
int window_bits(std::span<const std::uint8_t> stream) {
  const unsigned bits = stream.size() > 1 ? stream[0] | (stream[1] << 8) : stream[0];
  if ((bits & 1) == 0) return 16;
  if (const unsigned n = (bits >> 1) & 7; n != 0) return 17 + static_cast<int>(n);
  if (const unsigned m = (bits >> 4) & 7; m != 0) return m == 1 ? -1 : 8 + static_cast<int>(m);
  return 17;
}

TEST(EmbeddedAssetTable, MatchesTheWebBuild) {
  const std::map<std::string, std::string> files = dist_files();
  ASSERT_TRUE(files.count("/index.html")) << "web/dist is not built";
  const AssetTable& table = embedded_asset_table();

  std::vector<std::string> keys;
  for (const EmbeddedAsset& asset : table.assets) keys.emplace_back(asset.path);
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : files) expected.push_back(key);
  EXPECT_EQ(keys, expected) << "the table is sorted by path and holds every file of web/dist, nothing else";

  for (const EmbeddedAsset& asset : table.assets) {
    SCOPED_TRACE(std::string(asset.path));
    EXPECT_EQ(window_bits(asset.data), 22);
    auto bytes = read_asset(table, asset.path);
    ASSERT_TRUE(bytes);
    auto it = files.find(std::string(asset.path));
    ASSERT_NE(it, files.end());
    EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == it->second);
  }
}

TEST(EmbeddedAssetTable, HashesEveryScriptInPathOrderAndListsEveryPage) {
  const std::map<std::string, std::string> files = dist_files();
  const AssetTable& table = embedded_asset_table();

  std::vector<std::string> expected_hashes, expected_pages;
  for (const auto& [key, bytes] : files) {
    if (key.ends_with(".js")) expected_hashes.push_back(testing::sha256_source(bytes));
    if (key.ends_with(".html")) expected_pages.push_back(key);
  }
  std::vector<std::string> hashes;
  for (const PolicyHash& hash : table.script_hashes) {
    EXPECT_EQ(hash.kind, PolicyHashKind::Script);
    EXPECT_EQ(hash.text.size(), 53u);
    hashes.emplace_back(hash.text);
  }
  EXPECT_EQ(hashes, expected_hashes);

  std::vector<std::string> pages;
  for (const PageHashes& page : table.page_hashes) {
    EXPECT_TRUE(page.hashes.empty()) << page.page;
    pages.emplace_back(page.page);
  }
  EXPECT_EQ(pages, expected_pages);
}

TEST(EmbeddedAssetTable, ServesTheShellsByteForByteWithThePolicy) {
  const std::map<std::string, std::string> files = dist_files();
  for (const char* page : {"/index.html", "/overlay.html", "/notes.html"}) {
    SCOPED_TRACE(page);
    Result<ServedAsset> served = lookup_asset(embedded_asset_table(), "default-src 'self'", page);
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), files.at(page));
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_TRUE(served->content_security_policy.has_value());
  }
}

// The program carries its pages in at most 0.9 of the 1,105,852 stored bytes the first table
// took: a page that pulls in a large part, or a cue stored at a wasteful resolution, shows here.
TEST(EmbeddedAssetTable, StoresWithinItsBudget) {
  constexpr std::size_t kBudget = 1'105'852 * 9 / 10;
  std::size_t stored = 0;
  std::string sizes;
  for (const EmbeddedAsset& asset : embedded_asset_table().assets) {
    stored += asset.data.size();
    sizes += "\n  " + std::to_string(asset.data.size()) + " " + std::string(asset.path);
  }
  EXPECT_LE(stored, kBudget) << "stored bytes of the embedded files:" << sizes;
}

}  // namespace
}  // namespace quillo::context
