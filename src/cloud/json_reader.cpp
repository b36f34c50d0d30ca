/*
 * Turns parsed JSON values into typed results or into an error sentence that names what was found
 * and what was expected. read_record walks an object and hands each known value to the callback of
 * its field, which can use the scalar and list readers here. The first error ends the reading and
 * is passed up unchanged. No state is kept between calls.
 */
#include "cloud/json_reader.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace quillo::cloud::json_reader {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would count as below
  // 0x20 and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
          out += escaped;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string unexpected(const OrderedJson& found) {
  switch (found.type()) {
    case OrderedJson::value_t::null: return "null";
    case OrderedJson::value_t::boolean: return found.get<bool>() ? "boolean `true`" : "boolean `false`";
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned: return "integer `" + found.dump() + "`";
    case OrderedJson::value_t::number_float: return "floating point `" + found.dump() + "`";
    case OrderedJson::value_t::string: return "string " + quoted(found.get<std::string>());
    case OrderedJson::value_t::array: return "sequence";
    case OrderedJson::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string invalid_type(const OrderedJson& found, std::string_view expected) {
  return "invalid type: " + unexpected(found) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const OrderedJson& value) {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<float> read_f32(const OrderedJson& value) {
  // Integers are accepted too, so 1 reads as 1.0.
  if (!value.is_number()) return err(invalid_type(value, "f32"));
  // A value beyond the 32-bit range becomes infinite, as a narrowing read does.
  return static_cast<float>(value.get<double>());
}

Result<std::uint32_t> read_u32(const OrderedJson& value) {
  // The parser stores integers without a minus sign as unsigned, so 4294967295 passes and
  // 4294967296 is refused as out of range.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max())
      return err("invalid value: integer `" + value.dump() + "`, expected u32");
    return static_cast<std::uint32_t>(number);
  }
  // Must follow the unsigned test, because is_number_integer is true for unsigned values as well.
  // What is left is a signed value such as -1; 2.0 is a float and gets the type error.
  if (value.is_number_integer()) return err("invalid value: integer `" + value.dump() + "`, expected u32");
  return err(invalid_type(value, "u32"));
}

Result<std::vector<std::string>> read_string_list(const OrderedJson& value) {
  if (!value.is_array()) return err(invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  for (const auto& item : value) {
    auto text = read_string(item);
    // One bad item fails the whole list, and the error does not tell its position.
    if (!text) return std::move(text).take_error();
    list.push_back(std::move(text).value());
  }
  return list;
}

Status read_record(const OrderedJson& value, std::string_view record_name, const std::vector<Field>& fields) {
  if (!value.is_object()) return err(invalid_type(value, "struct " + std::string(record_name)));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, field_value] : value.items()) {
    auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
    if (field == fields.end()) continue;
    // Fields read before the failure have already run their callbacks, so the target record may be
    // partly filled.
    if (auto read = field->read(field_value); !read) return read;
    // A key counts as seen even when its value is null; whether null is accepted is up to the
    // field's read.
    seen[static_cast<std::size_t>(field - fields.begin())] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return err("missing field `" + std::string(fields[i].key) + "`");
  return ok_status();
}

}  // namespace quillo::cloud::json_reader
