/*
 * Makes small asset tables for tests. The adding calls store their data and can be chained, then
 * table() sorts files and pages and builds the final lists from them. The result is a reference to
 * a member, so the TestTable must outlive it.
 */
#include "test_table.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace quillo::context::testing {

std::vector<std::uint8_t> brotli(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, out.data()))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // A SHA-256 digest has 32 bytes, which makes 44 Base64 characters and a closing zero byte, so 64
  // is enough.
  unsigned char base64[64];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(written)) + "'";
}

TestTable& TestTable::stream(std::string path, std::vector<std::uint8_t> data) {
  files_.emplace_back(std::move(path), std::move(data));
  return *this;
}

TestTable& TestTable::script_hash(std::string text) {
  // Each text has its own allocation, so its address stays the same when texts_ grows and the
  // views in script_hashes_ stay valid.
  texts_.push_back(std::make_unique<std::string>(std::move(text)));
  script_hashes_.push_back({PolicyHashKind::Script, *texts_.back()});
  return *this;
}

TestTable& TestTable::page(std::string page, std::vector<PolicyHash> own) {
  pages_.push_back({std::move(page), std::move(own)});
  return *this;
}

const AssetTable& TestTable::table() {
  std::sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(pages_.begin(), pages_.end(), [](const Page& a, const Page& b) { return a.page < b.page; });
  // Emptied first, so a second call does not list the files twice, and no entry refers to a place
  // from before the sort.
  assets_.clear();
  for (const auto& [path, data] : files_) assets_.push_back({path, data});
  page_hashes_.clear();
  for (const Page& p : pages_) page_hashes_.push_back({p.page, p.own});
  table_ = AssetTable{assets_, script_hashes_, page_hashes_};
  return table_;
}

}  // namespace quillo::context::testing
