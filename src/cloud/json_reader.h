// Reading command arguments into records, with the reader's usual error texts:
// "missing field `model`", "invalid type: null, expected a string",
// "invalid value: integer `-1`, expected u32".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillo::cloud::json_reader {

std::string invalid_type(const OrderedJson& found, std::string_view expected);

Result<std::string> read_string(const OrderedJson& value);
Result<float> read_f32(const OrderedJson& value);
Result<std::uint32_t> read_u32(const OrderedJson& value);
Result<std::vector<std::string>> read_string_list(const OrderedJson& value);

// An optional field: null reads as none, like an absent key.
template <class T>
Result<std::optional<T>> read_optional(const OrderedJson& value, Result<T> (*read)(const OrderedJson&)) {
  if (value.is_null()) return std::optional<T>{};
  auto read_value = read(value);
  if (!read_value) return std::move(read_value).take_error();
  return std::optional<T>{std::move(read_value).value()};
}

struct Field {
  std::string_view key;
  bool required;
  std::function<Status(const OrderedJson&)> read;
};

// Reads an object field by field in the order of its keys (the first bad value wins), then
// reports the first required field, in declared order, that was missing. Keys no field names
// are ignored.
Status read_record(const OrderedJson& value, std::string_view record_name, const std::vector<Field>& fields);

// Assigns a read value to a record member, passing on the error.
template <class T, class Member>
Status assign(Result<T> read_value, Member& member) {
  if (!read_value) return std::move(read_value).take_error();
  member = std::move(read_value).value();
  return ok_status();
}

}  // namespace quillo::cloud::json_reader
