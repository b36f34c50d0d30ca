// Writes the embedded table as the Linux build decodes it (libbrotli), for the Windows build's
// comparison: write_decoded_assets <file>.
#include <fstream>
#include <iostream>

#include "asset_decoding.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_decoded_assets <file>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  quillo::context::testing::write_decoded_assets(
      out, quillo::context::testing::decode_every_asset(quillo::context::embedded_asset_table()));
  out.close();
  if (!out) {
    std::cerr << "write_decoded_assets: could not write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
