// Small asset tables made inside a test: files compressed with Brotli like the build does, or
// raw streams to model corrupt entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context/asset_table.h"

namespace quillo::context::testing {

std::vector<std::uint8_t> brotli(const std::string& bytes);

// 'sha256-<Base64>' of the bytes, computed independently of the generator.
std::string sha256_source(const std::string& bytes);

class TestTable {
 public:
  TestTable& file(std::string path, const std::string& bytes) { return stream(std::move(path), brotli(bytes)); }
  TestTable& stream(std::string path, std::vector<std::uint8_t> data);
  TestTable& script_hash(std::string text);
  TestTable& page(std::string page, std::vector<PolicyHash> own = {});
  // The table over what was added, sorted as the generator sorts it.
  const AssetTable& table();

 private:
  struct Page {
    std::string page;
    std::vector<PolicyHash> own;
  };
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_;
  std::vector<std::unique_ptr<std::string>> texts_;  // owns the views of the hash texts
  std::vector<PolicyHash> script_hashes_;
  std::vector<Page> pages_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<PageHashes> page_hashes_;
  AssetTable table_;
};

}  // namespace quillo::context::testing
