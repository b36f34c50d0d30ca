// The embedded table's entries as one build decoded them, written by the Linux build's decoder
// and read back by the Windows test program, which decodes every entry with its own decoder.
// Each entry: its byte count, a blank, its path and a line feed, then its bytes.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "context/asset_table.h"

namespace quillo::context::testing {

struct DecodedAsset {
  std::string path;
  std::optional<std::vector<std::uint8_t>> bytes;  // none: the entry did not decode
};

// Every entry of the table in its order, decoded with read_asset.
std::vector<DecodedAsset> decode_every_asset(const AssetTable& table);

// An entry that did not decode is written with the count "-".
void write_decoded_assets(std::ostream& out, const std::vector<DecodedAsset>& assets);
std::optional<std::vector<DecodedAsset>> read_decoded_assets(std::istream& in);

}  // namespace quillo::context::testing
