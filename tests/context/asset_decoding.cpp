/*
 * Decodes a whole asset table into a list and carries such a list through a stream and back. The
 * writer and the reader share one layout, so they must change together. Streams over files need
 * binary mode, since on Windows text mode would alter line feeds and upset the byte counts.
 */
#include "asset_decoding.h"

#include <iterator>

namespace quillo::context::testing {

std::vector<DecodedAsset> decode_every_asset(const AssetTable& table) {
  std::vector<DecodedAsset> decoded;
  for (const EmbeddedAsset& asset : table.assets)
    decoded.push_back(DecodedAsset{std::string(asset.path), read_asset(table, asset.path)});
  return decoded;
}

void write_decoded_assets(std::ostream& out, const std::vector<DecodedAsset>& assets) {
  for (const DecodedAsset& asset : assets) {
    if (!asset.bytes) {
      out << "- " << asset.path << '\n';
      continue;
    }
    out << asset.bytes->size() << ' ' << asset.path << '\n';
    out.write(reinterpret_cast<const char*>(asset.bytes->data()), static_cast<std::streamsize>(asset.bytes->size()));
  }
}

std::optional<std::vector<DecodedAsset>> read_decoded_assets(std::istream& in) {
  std::vector<DecodedAsset> assets;
  std::string count;
  while (in >> count) {
    DecodedAsset asset;
    // Takes exactly one character, so a path that itself starts with a blank survives.
    in.get();  // the blank
    if (!std::getline(in, asset.path)) return std::nullopt;
    if (count != "-") {
      const std::size_t size = std::stoull(count);
      asset.bytes.emplace(size);
      // Reads by count, so contents may hold line feeds; too few bytes fail the whole list.
      if (!in.read(reinterpret_cast<char*>(asset.bytes->data()), static_cast<std::streamsize>(size))) return std::nullopt;
    }
    assets.push_back(std::move(asset));
  }
  return assets;
}

}  // namespace quillo::context::testing
