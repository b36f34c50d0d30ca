// Every entry of the embedded table, decoded here by the Brotli decoder built for Windows, equals
// the Linux build's decoding of it byte for byte (the file QUILLO_LINUX_DECODED_ASSETS names,
// written by the Linux build's write_decoded_assets).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "context/asset_decoding.h"

namespace quillo::context {
namespace {

TEST(EmbeddedAssetsOnWindows, EveryEntryDecodesToTheLinuxBytes) {
  const char* path = std::getenv("QUILLO_LINUX_DECODED_ASSETS");
  ASSERT_NE(path, nullptr) << "QUILLO_LINUX_DECODED_ASSETS names no file";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const auto linux_decoding = testing::read_decoded_assets(in);
  ASSERT_TRUE(linux_decoding.has_value()) << "the file is cut short";

  const auto decoded = testing::decode_every_asset(embedded_asset_table());
  ASSERT_FALSE(decoded.empty());
  ASSERT_EQ(decoded.size(), linux_decoding->size()) << "both builds embed the same table";
  std::size_t compared = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const auto& here = decoded[i];
    const auto& there = (*linux_decoding)[i];
    SCOPED_TRACE(here.path);
    ASSERT_EQ(here.path, there.path);
    ASSERT_TRUE(there.bytes.has_value()) << "the Linux build could not decode it";
    ASSERT_TRUE(here.bytes.has_value()) << "the Windows decoder could not decode it";
    ASSERT_EQ(here.bytes->size(), there.bytes->size());
    EXPECT_TRUE(*here.bytes == *there.bytes);
    compared += here.bytes->size();
  }
  std::printf("compared %zu entries, %zu decoded bytes\n", decoded.size(), compared);
  RecordProperty("bytes_compared", std::to_string(compared));
}

}  // namespace
}  // namespace quillo::context
