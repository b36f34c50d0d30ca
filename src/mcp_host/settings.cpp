/*
 * Loads and saves the MCP settings file and decides which port applies. Loading runs from the path
 * through opening and reading to a strict event-driven parser, and a failure at any step gives
 * default settings instead of an error. Saving does report errors: it makes sure of the folder
 * first and then replaces the file. Nothing is cached, so each load sees the file as it is at that
 * moment. The environment variable comes before the file when the port is chosen.
 */
#include "mcp_host/settings.h"

#include <cstdlib>
#include <utility>

#include "notes_file/file_system.h"
#include "notes_file/notes_file.h"
#include "notes_file/text.h"

namespace quillo::mcp_host {
namespace {

// Reads the settings object event by event, so that a member given twice is seen (a parsed
// value would keep only one of them).
class StrictSettingsReader : public nlohmann::json_sax<SortedJson> {
 public:
  // Filled while parsing goes on, so it may be half set when parsing stops; it counts only after a
  // complete parse.
  McpSettings settings;

  bool null() override { return scalar(Kind::Other); }
  bool boolean(bool value) override {
    if (depth_ == 1 && member_ == Member::ReadWrite) settings.read_write_enabled = value;
    return scalar(Kind::Boolean);
  }
  // The parser sends negative integers here and the others to number_unsigned, so a port of -1 is
  // refused by its kind.
  bool number_integer(number_integer_t) override { return scalar(Kind::Other); }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && member_ == Member::Port) {
      // Checked before narrowing, as 70000 would wrap to 4464 in 16 bits. Returning false from any
      // handler stops the parse.
      if (value > 0xFFFF) return false;
      settings.http_port = static_cast<std::uint16_t>(value);
    }
    return scalar(Kind::Port);
  }
  // A port written as 47843.0 arrives here and is refused.
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
  bool string(string_t&) override { return scalar(Kind::Other); }
  bool binary(binary_t&) override { return scalar(Kind::Other); }

  bool start_object(std::size_t) override {
    // The outermost object belongs to no member, so it bypasses the check in open_nested.
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return open_nested();
  }
  bool key(string_t& name) override {
    // Keys of nested objects are passed over, so a "httpPort" deeper down neither sets the port
    // nor counts as a repeat.
    if (depth_ != 1) return true;
    member_ = name == "readWriteEnabled" ? Member::ReadWrite : name == "httpPort" ? Member::Port : Member::Ignored;
    // exchange returns the earlier flag: false the first time, so parsing goes on, and true for a
    // repeat, which stops it.
    if (member_ == Member::ReadWrite) return !std::exchange(seen_read_write_, true);
    if (member_ == Member::Port) return !std::exchange(seen_port_, true);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return depth_ == 0 ? false : open_nested(); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Member { Ignored, ReadWrite, Port };
  enum class Kind { Boolean, Port, Other };

  // A value directly inside the settings object must suit the member it belongs to.
  bool scalar(Kind kind) {
    // Refuses a bare value, such as true, as the whole text.
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    if (member_ == Member::ReadWrite) return kind == Kind::Boolean;
    if (member_ == Member::Port) return kind == Kind::Port;
    return true;
  }
  bool open_nested() {
    // Neither known member may hold an object or array; under ignored members any nesting is
    // accepted.
    if (depth_ == 1 && member_ != Member::Ignored) return false;
    ++depth_;
    return true;
  }

  int depth_ = 0;
  Member member_ = Member::Ignored;
  bool seen_read_write_ = false;
  bool seen_port_ = false;
};

Result<std::filesystem::path> settings_path() {
  auto dir = notes_file::notes_data_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / kMcpSettingsFileName;
}

}  // namespace

// Found by the JSON library through its name and argument types. It gives the port as it stands,
// even 0, whereas mcp_settings_text writes the default in its place.
void to_json(OrderedJson& json, const McpSettings& settings) {
  json = OrderedJson{{"readWriteEnabled", settings.read_write_enabled}, {"httpPort", settings.http_port}};
}

McpSettings parse_mcp_settings(std::string_view text) {
  StrictSettingsReader reader;
  bool complete = false;
  try {
    // The final true makes the parser demand the end of the input after the object, so trailing
    // text fails.
    complete = SortedJson::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
  } catch (const SortedJson::exception&) {
    complete = false;
  }
  return complete ? reader.settings : McpSettings{};
}

std::string mcp_settings_text(const McpSettings& settings) {
  std::uint16_t port = settings.http_port == 0 ? kDefaultMcpPort : settings.http_port;
  return std::string("{\n  \"readWriteEnabled\": ") + (settings.read_write_enabled ? "true" : "false") +
         ",\n  \"httpPort\": " + std::to_string(port) + "\n}";
}

McpSettings load_mcp_settings() {
  auto path = settings_path();
  if (!path) return {};
  auto opened = notes_file::os::open_existing(*path);
  // Two separate cases: opening failed, or it worked but there was no file to open.
  if (!opened || !opened->has_value()) return {};
  auto text = (*opened)->read_all();
  if (!text) return {};
  return parse_mcp_settings(*text);
}

Status save_mcp_settings(const McpSettings& settings) {
  auto path = settings_path();
  if (!path) return std::move(path).take_error();
  // The folder has to exist before the replacement, which puts its temporary file there.
  if (Status made = notes_file::ensure_notes_dir(*path); !made) return made;
  return notes_file::os::replace_file_atomically(*path, mcp_settings_text(settings));
}

std::optional<std::uint16_t> port_from_environment(std::string_view value) {
  // Tested first, because the trimming that follows works on Unicode characters and not on bytes.
  if (!notes_file::is_valid_utf8(value)) return std::nullopt;
  auto port = notes_file::parse_plain_unsigned(notes_file::trim_unicode_whitespace(value));
  if (!port || *port > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

std::uint16_t effective_mcp_port() {
  std::uint16_t port = 0;
  const char* value = std::getenv(kMcpPortVariable);
  // getenv gives null for an unset variable, which must not be turned into a string_view. A
  // variable that reads as 0 still wins over the file: the file is not read and the default port
  // results.
  if (auto from_env = value ? port_from_environment(value) : std::nullopt) {
    port = *from_env;
  } else {
    port = load_mcp_settings().http_port;
  }
  return port == 0 ? kDefaultMcpPort : port;
}

}  // namespace quillo::mcp_host
