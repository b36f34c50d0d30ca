// quillo_context_gen: the build step that turns the program's configuration data and web build
// into C++ sources, so nothing of either is read at run time.
//
//   quillo_context_gen config --app APP.json --windows WINDOWS.json --security SECURITY.json
//                             --icon 32x32.png [--define NAME=VALUE]... --out FILE.cpp
//   quillo_context_gen assets --dist DIR --out FILE.cpp
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cpp_source.h"
#include "gen.h"

namespace {

using quillo::gen::GenError;

struct Arguments {
  std::string mode;
  std::map<std::string, std::string> options;
  std::map<std::string, std::string> defines;
};

Arguments parse_arguments(int argc, char** argv) {
  if (argc < 2) throw GenError("usage: quillo_context_gen config|assets --option value ...");
  Arguments args;
  args.mode = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) throw GenError("expected --option value, got " + name);
    const std::string value = argv[i + 1];
    if (name == "--define") {
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos) throw GenError("--define expects NAME=VALUE");
      args.defines[value.substr(0, equals)] = value.substr(equals + 1);
    } else {
      args.options[name.substr(2)] = value;
    }
  }
  return args;
}

std::string option(const Arguments& args, const std::string& name) {
  auto it = args.options.find(name);
  if (it == args.options.end()) throw GenError("missing --" + name);
  return it->second;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Arguments args = parse_arguments(argc, argv);
    std::string source;
    if (args.mode == "config") {
      quillo::gen::ConfigInputs inputs;
      inputs.app_json = quillo::gen::read_file(option(args, "app"));
      inputs.windows_json = quillo::gen::read_file(option(args, "windows"));
      inputs.security_json = quillo::gen::read_file(option(args, "security"));
      inputs.icon_png = quillo::gen::read_file(option(args, "icon"));
      inputs.defines = args.defines;
      source = quillo::gen::generate_config_source(inputs);
    } else if (args.mode == "assets") {
      std::string summary;
      source = quillo::gen::generate_asset_source(option(args, "dist"), summary);
      std::cout << "quillo_context_gen: " << summary << '\n';
    } else {
      throw GenError("unknown mode " + args.mode + " (config or assets)");
    }
    quillo::gen::write_file_if_changed(option(args, "out"), source);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "quillo_context_gen: " << e.what() << '\n';
    return 1;
  }
}
