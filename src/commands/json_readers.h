// Typed readers of JSON values: command arguments and the fields of records go through them, so
// every failure carries the same detail (commands/reader_detail.h).
//
// read_as<T>(value) reads a T. Built in: std::string, bool, double, float, the fixed-width
// integers, std::optional<T> (null reads as none) and std::vector<T>. A record or enum type of a
// subsystem gets its reader by declaring, in the type's own namespace,
//
//   Result<MyRecord> read_json(const OrderedJson& value, commands::Tag<MyRecord>);
//
// usually written with RecordReader (records) or read_enum (string enums).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/reader_detail.h"
#include "core/json.h"
#include "core/result.h"

namespace quillo::commands {

template <class T>
struct Tag {};

Result<std::string> read_json(const OrderedJson& value, Tag<std::string>);
Result<bool> read_json(const OrderedJson& value, Tag<bool>);
Result<double> read_json(const OrderedJson& value, Tag<double>);
Result<float> read_json(const OrderedJson& value, Tag<float>);
float narrow_to_float(double wide);

// The name an integer type has in the failures ("u16", "i32", ...).
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T) * 8) {
    case 8: return is_signed ? "i8" : "u8";
    case 16: return is_signed ? "i16" : "u16";
    case 32: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

// An integer is accepted only as a JSON integer literal (no fraction, no exponent) in range.
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
Result<T> read_json(const OrderedJson& value, Tag<T>) {
  constexpr std::string_view name = integer_name<T>();
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return err(invalid_value(value, name));
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n < 0 && (!std::is_signed_v<T> || n < static_cast<std::int64_t>(std::numeric_limits<T>::min())))
      return err(invalid_value(value, name));
    if (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return err(invalid_value(value, name));
    return static_cast<T>(n);
  }
  return err(invalid_type(value, name));
}

template <class T>
Result<T> read_as(const OrderedJson& value) {
  return read_json(value, Tag<T>{});
}

template <class T>
Result<std::optional<T>> read_json(const OrderedJson& value, Tag<std::optional<T>>) {
  if (value.is_null()) return std::optional<T>{};
  auto inner = read_as<T>(value);
  if (!inner) return std::move(inner).take_error();
  return std::optional<T>{std::move(inner).value()};
}

template <class T>
Result<std::vector<T>> read_json(const OrderedJson& value, Tag<std::vector<T>>) {
  if (!value.is_array()) return err(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const OrderedJson& element : value) {
    auto item = read_as<T>(element);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(item).value());
  }
  return items;
}

// Reads a JSON object into a record, field by field. Keys the record does not name are ignored.
// When several fields are wrong the failure is the one the JSON reader meets first: a value of
// the wrong kind (in byte order of the keys), else the first missing field in declared order.
//
//   RecordReader reader(value, "HotkeyConfig");
//   HotkeyConfig hotkey;
//   reader.required("code", hotkey.code).required("ctrl", hotkey.ctrl).optional("label", hotkey.label);
//   return reader.finish(std::move(hotkey));
class RecordReader {
 public:
  // Keeps a reference to `value`, which must outlive the reader.
  RecordReader(const OrderedJson& value, std::string_view type_name);
  RecordReader(OrderedJson&&, std::string_view) = delete;

  // The key must be present; null is read as T reads it (an error for most T).
  template <class T>
  RecordReader& required(std::string_view key, T& out) {
    if (!object_) return *this;
    auto it = object_->find(key);
    if (it == object_->end()) {
      if (!first_missing_) first_missing_ = std::string(key);
      return *this;
    }
    store(key, read_as<T>(*it), out);
    return *this;
  }

  // Absent and null both leave none.
  template <class T>
  RecordReader& optional(std::string_view key, std::optional<T>& out) {
    return with_default(key, out);
  }

  // Absent leaves `out` as it is (its default); a present value must read as T.
  template <class T>
  RecordReader& with_default(std::string_view key, T& out) {
    if (!object_) return *this;
    auto it = object_->find(key);
    if (it != object_->end()) store(key, read_as<T>(*it), out);
    return *this;
  }

  template <class T>
  Result<T> finish(T record) const {
    if (auto failure = failure_text()) return err(std::move(*failure));
    return record;
  }

 private:
  template <class T>
  void store(std::string_view key, Result<T> read, T& out) {
    if (read) {
      out = std::move(read).value();
    } else if (!wrong_kind_ || key < wrong_kind_->first) {
      wrong_kind_.emplace(std::string(key), read.error());
    }
  }
  std::optional<std::string> failure_text() const;

  const OrderedJson* object_ = nullptr;
  std::optional<std::string> not_an_object_;
  std::optional<std::pair<std::string, std::string>> wrong_kind_;  // key, detail
  std::optional<std::string> first_missing_;
};

// Reads an enum written as one of its names: "x" (or {"x": null}).
template <class E>
Result<E> read_enum(const OrderedJson& value, std::initializer_list<std::pair<std::string_view, E>> variants) {
  std::string name;
  const OrderedJson* content = nullptr;  // the value under the single key of the map form
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object()) {
    if (value.size() != 1) return err(invalid_value(value, "map with a single key"));
    name = value.begin().key();
    content = &value.begin().value();
  } else {
    return err(invalid_type(value, "string or map"));
  }
  std::vector<std::string_view> accepted;
  for (const auto& [variant, e] : variants) {
    if (variant == name) {
      if (content && !content->is_null()) return err(invalid_type(*content, "unit"));
      return e;
    }
    accepted.push_back(variant);
  }
  return err(unknown_variant(name, accepted));
}

}  // namespace quillo::commands
