// The two outputs of quillo_context_gen.
#pragma once

#include <map>
#include <string>

namespace quillo::gen {

struct ConfigInputs {
  std::string app_json;       // identity, build locations, packaging
  std::string windows_json;   // the window table
  std::string security_json;  // the content security policy and the other security settings
  std::string icon_png;       // the program's 32 x 32 icon
  std::map<std::string, std::string> defines;  // ${name} in policy sources
};

// The C++ source of the built-in configuration, the product information and the default window
// icon (the functions of src/context/generated.h).
std::string generate_config_source(const ConfigInputs& inputs);

// The C++ source of embedded_asset_table(): every file below dist as one Brotli stream, the
// script hashes and the page entries. summary receives one line for the build log.
std::string generate_asset_source(const std::string& dist, std::string& summary);

}  // namespace quillo::gen
