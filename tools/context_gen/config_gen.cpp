// The built-in configuration: app/config/*.json checked key by key and written as C++.
//
// Every key of the data files must be known here. Keys the program carries are written into
// BuiltinConfig; keys that exist to state a framework behaviour the program does not vary (for
// example `fullscreen`) must hold the one value the framework implements, so the data files
// never promise something the program does not do.
#include <png.h>

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "cpp_source.h"
#include "gen.h"

namespace quillo::gen {
namespace {

using Json = nlohmann::ordered_json;

Json parse_json(const std::string& text, const std::string& what) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw GenError(what + ": " + e.what());
  }
}

// A JSON object whose keys must each be read exactly once.
class Record {
 public:
  Record(const Json& value, std::string where) : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) throw GenError(where_ + ": expected an object");
  }

  const Json& take(const std::string& key) {
    auto it = value_.find(key);
    if (it == value_.end()) throw GenError(where_ + ": missing key " + key);
    read_.insert(key);
    return *it;
  }
  std::string text(const std::string& key) {
    const Json& v = take(key);
    if (!v.is_string()) throw GenError(where_ + ": " + key + " must be a string");
    return v.get<std::string>();
  }
  double number(const std::string& key) {
    const Json& v = take(key);
    if (!v.is_number()) throw GenError(where_ + ": " + key + " must be a number");
    return v.get<double>();
  }
  std::optional<double> optional_number(const std::string& key) {
    const Json& v = take(key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) throw GenError(where_ + ": " + key + " must be a number or null");
    return v.get<double>();
  }
  bool flag(const std::string& key) {
    const Json& v = take(key);
    if (!v.is_boolean()) throw GenError(where_ + ": " + key + " must be true or false");
    return v.get<bool>();
  }
  std::vector<std::string> texts(const std::string& key) {
    const Json& v = take(key);
    std::vector<std::string> out;
    if (!v.is_array()) throw GenError(where_ + ": " + key + " must be a list of strings");
    for (const Json& item : v) {
      if (!item.is_string()) throw GenError(where_ + ": " + key + " must be a list of strings");
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  // A key whose only value the program implements.
  void fixed(const std::string& key, const Json& supported) {
    if (take(key) != supported)
      throw GenError(where_ + ": " + key + " is only supported as " + supported.dump());
  }
  Record record(const std::string& key) { return Record(take(key), where_ + "." + key); }
  void done() const {
    for (const auto& [key, _] : value_.items())
      if (!read_.count(key)) throw GenError(where_ + ": unknown key " + key);
  }

 private:
  const Json& value_;
  std::string where_;
  std::set<std::string> read_;
};

struct Version {
  std::uint64_t major, minor, patch;
  std::string pre_release, build_metadata;
};

// Semantic Versioning 2.0: numbers without leading zeros, dot-separated identifiers after "-" and "+".
Version parse_version(const std::string& text) {
  static const std::regex pattern(
      R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
      R"((?:-((?:0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*))*))?)"
      R"((?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) throw GenError("version " + text + " is not a semantic version");
  auto number = [&](int group) {
    std::uint64_t n = 0;
    const std::string digits = m[group].str();
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size())
      throw GenError("version " + text + ": part out of range");
    return n;
  };
  return {number(1), number(2), number(3), m[4].str(), m[5].str()};
}

// The development server: a plain http URL on the loopback host with a port and the path "/".
void check_dev_url(const std::string& url) {
  static const std::regex pattern(R"(^http://(127\.0\.0\.1|localhost|\[::1\]):([0-9]{1,5})/$)");
  std::smatch m;
  if (!std::regex_match(url, m, pattern) || std::stoul(m[2].str()) > 65535)
    throw GenError("build.devUrl " + url + " is not an http URL on the loopback host with a port and the path /");
}

std::string substitute(const std::string& text, const std::map<std::string, std::string>& defines) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    std::size_t open = text.find("${", at);
    if (open == std::string::npos) break;
    std::size_t close = text.find('}', open);
    if (close == std::string::npos) throw GenError("unterminated ${ in " + text);
    const std::string name = text.substr(open + 2, close - open - 2);
    auto it = defines.find(name);
    if (it == defines.end()) throw GenError("no value given for ${" + name + "} (pass --define " + name + "=...)");
    out += text.substr(at, open - at) + it->second;
    at = close + 1;
  }
  return out + text.substr(at);
}

bool is_policy_token(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c == ';' || c == ',' || static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      return false;
  return true;
}

// One line: each directive as its name and its sources joined by single spaces, joined by "; ".
std::string assemble_policy(const Json& directives, const std::map<std::string, std::string>& defines) {
  if (!directives.is_array() || directives.empty()) throw GenError("security.csp must be a non-empty list");
  std::string policy;
  for (const Json& entry : directives) {
    Record directive(entry, "security.csp");
    const std::string name = directive.text("directive");
    std::vector<std::string> sources = directive.texts("sources");
    directive.done();
    if (!is_policy_token(name)) throw GenError("security.csp: bad directive name " + name);
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (std::string& source : sources) {
      source = substitute(source, defines);
      if (!is_policy_token(source)) throw GenError("security.csp: bad source \"" + source + "\" in " + name);
      policy += ' ' + source;
    }
  }
  return policy;
}

std::vector<std::uint8_t> decode_icon(const std::string& png_bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png_bytes.data(), png_bytes.size()))
    throw GenError(std::string("icon: ") + image.message);
  if (image.width != 32 || image.height != 32) {
    png_image_free(&image);
    throw GenError("icon: expected a 32 x 32 picture");
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    throw GenError(std::string("icon: ") + image.message);
  return rgba;
}

std::string number_literal(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string optional_literal(std::optional<double> value) {
  return value ? "std::optional<double>(" + number_literal(*value) + ")" : "std::nullopt";
}

std::string list_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + cpp_string(items[i]);
  return out + "}";
}

void write_window(std::ostream& out, const Json& value, std::size_t index, std::set<std::string>& labels) {
  Record w(value, "windows[" + std::to_string(index) + "]");
  const std::string label = w.text("label");
  if (label.empty() || !labels.insert(label).second) throw GenError("windows: labels must be unique and non-empty");
  out << "  {\n    WindowSpec w;\n";
  out << "    w.label = " << cpp_string(label) << ";\n";
  out << "    w.url = " << cpp_string(w.text("url")) << ";\n";
  out << "    w.title = " << cpp_string(w.text("title")) << ";\n";
  for (const char* key : {"width", "height"}) out << "    w." << key << " = " << number_literal(w.number(key)) << ";\n";
  const std::pair<const char*, const char*> optional_numbers[] = {
      {"minWidth", "min_width"}, {"minHeight", "min_height"}, {"maxWidth", "max_width"},
      {"maxHeight", "max_height"}, {"x", "x"}, {"y", "y"}};
  for (auto [key, field] : optional_numbers)
    out << "    w." << field << " = " << optional_literal(w.optional_number(key)) << ";\n";
  const std::pair<const char*, const char*> flags[] = {
      {"center", "center"}, {"resizable", "resizable"}, {"maximizable", "maximizable"},
      {"minimizable", "minimizable"}, {"closable", "closable"}, {"decorations", "decorations"},
      {"transparent", "transparent"}, {"shadow", "shadow"}, {"visible", "visible"},
      {"focus", "focus"}, {"focusable", "focusable"}, {"alwaysOnTop", "always_on_top"},
      {"skipTaskbar", "skip_taskbar"}, {"dragDropEnabled", "drag_drop_enabled"},
      {"zoomHotkeysEnabled", "zoom_hotkeys_enabled"}};
  for (auto [key, field] : flags) out << "    w." << field << " = " << (w.flag(key) ? "true" : "false") << ";\n";
  // Every window is created at start, in its own (shared) profile, on the http form of the own origin.
  w.fixed("create", true);
  w.fixed("incognito", false);
  w.fixed("useHttpsScheme", false);
  w.fixed("scrollBarStyle", "default");
  for (const char* key : {"fullscreen", "maximized", "alwaysOnBottom", "visibleOnAllWorkspaces", "contentProtected",
                          "browserExtensionsEnabled", "javascriptDisabled"})
    w.fixed(key, false);
  w.done();
  out << "    c.windows.push_back(std::move(w));\n  }\n";
}

}  // namespace

std::string generate_config_source(const ConfigInputs& inputs) {
  const Json app_json = parse_json(inputs.app_json, "app.json");
  const Json windows_json = parse_json(inputs.windows_json, "windows.json");
  const Json security_json = parse_json(inputs.security_json, "security.json");

  std::ostringstream out;
  out << "// Generated by quillo_context_gen from app/config/ and icons/32x32.png. Do not edit.\n"
         "#include \"context/generated.h\"\n\n"
         "namespace quillo::context::generated {\n\n"
         "BuiltinConfig builtin_config() {\n  BuiltinConfig c;\n";

  Record app(app_json, "app");
  const std::string product_name = app.text("productName");
  const std::string version_text = app.text("version");
  const Version version = parse_version(version_text);
  out << "  c.product_name = " << cpp_string(product_name) << ";\n";
  out << "  c.version = " << cpp_string(version_text) << ";\n";
  out << "  c.identifier = " << cpp_string(app.text("identifier")) << ";\n";
  {
    Record build = app.record("build");
    const std::string dev_url = build.text("devUrl");
    check_dev_url(dev_url);
    out << "  c.dev_url = " << cpp_string(dev_url) << ";\n";
    out << "  c.frontend_dist = " << cpp_string(build.text("frontendDist")) << ";\n";
    build.done();
  }
  {
    Record bundle = app.record("bundle");
    out << "  c.bundle_icons = " << list_literal(bundle.texts("icons")) << ";\n";
    out << "  c.sidecars = " << list_literal(bundle.texts("sidecars")) << ";\n";
    bundle.done();
  }
  // The tray is built by the setup hook; every framework service keeps its defaults.
  app.fixed("trayIcon", nullptr);
  app.fixed("services", Json::object());

  if (!windows_json.is_array() || windows_json.empty()) throw GenError("windows: expected a non-empty list");
  std::set<std::string> labels;
  for (std::size_t i = 0; i < windows_json.size(); ++i) write_window(out, windows_json[i], i, labels);

  Record security(security_json, "security");
  out << "  c.security.content_security_policy = " << cpp_string(assemble_policy(security.take("csp"), inputs.defines))
      << ";\n";
  out << "  c.security.capabilities = " << list_literal(security.texts("capabilities")) << ";\n";
  // One policy for every build, no extra headers, framework hashes allowed, no local-file protocol,
  // direct bridge, prototypes left as they are.
  security.fixed("devCsp", nullptr);
  security.fixed("headers", nullptr);
  security.fixed("frameworkPolicyAdditions", true);
  security.fixed("assetProtocol", Json{{"enable", false}, {"scope", Json::array()}});
  security.fixed("pattern", "direct");
  security.fixed("freezePrototype", false);
  security.done();
  out << "  return c;\n}\n\n";

  out << "ProductInfo product_info() {\n  ProductInfo p;\n";
  out << "  p.name = " << cpp_string(product_name) << ";\n";
  out << "  p.version.major = " << version.major << ";\n";
  out << "  p.version.minor = " << version.minor << ";\n";
  out << "  p.version.patch = " << version.patch << ";\n";
  out << "  p.version.pre_release = " << cpp_string(version.pre_release) << ";\n";
  out << "  p.version.build_metadata = " << cpp_string(version.build_metadata) << ";\n";
  out << "  p.authors = " << cpp_string(app.text("authors")) << ";\n";
  out << "  p.description = " << cpp_string(app.text("description")) << ";\n";
  out << "  p.package_name = " << cpp_string(app.text("packageName")) << ";\n";
  out << "  return p;\n}\n\n";
  app.done();

  const std::vector<std::uint8_t> icon = decode_icon(inputs.icon_png);
  out << "namespace {\n";
  write_byte_array(out, "kIcon", icon);
  out << "}  // namespace\n\n"
         "std::span<const std::uint8_t, 32 * 32 * 4> default_window_icon_rgba() {\n"
         "  return std::span<const std::uint8_t, 32 * 32 * 4>(kIcon, 32 * 32 * 4);\n"
         "}\n\n"
         "}  // namespace quillo::context::generated\n";
  return out.str();
}

}  // namespace quillo::gen
