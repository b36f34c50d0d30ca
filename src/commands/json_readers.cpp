/*
 * Reads strings, booleans and floating-point numbers from JSON, and settles which failure a
 * RecordReader reports. The reader's field calls note failures and carry on; finish then asks
 * failure_text for the one to return.
 */
#include "commands/json_readers.h"

#include <cmath>
#include <limits>

namespace quillo::commands {

Result<std::string> read_json(const OrderedJson& value, Tag<std::string>) {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_json(const OrderedJson& value, Tag<bool>) {
  if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<double> read_json(const OrderedJson& value, Tag<double>) {
  if (!value.is_number()) return err(invalid_type(value, "f64"));
  return value.get<double>();
}

// A double beyond float's range rounds as IEEE 754 does (to the largest float, or past the
// halfway point to infinity); the plain conversion would be undefined there.
float narrow_to_float(double wide) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Midway between the largest float and 2^128; a tie goes to infinity, hence the strict
  // comparison below. 1e39 lies above it and becomes infinity, -1e39 minus infinity.
  constexpr double kHalfwayToInfinity = 0x1.ffffffp+127;
  double magnitude = std::fabs(wide);
  // Without the NaN test, NaN would fail both comparisons and come out as an infinity.
  if (std::isnan(wide) || magnitude <= kLargest) return static_cast<float>(wide);
  float rounded = magnitude < kHalfwayToInfinity ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
  return std::signbit(wide) ? -rounded : rounded;
}

Result<float> read_json(const OrderedJson& value, Tag<float>) {
  if (!value.is_number()) return err(invalid_type(value, "f32"));
  return narrow_to_float(value.get<double>());
}

RecordReader::RecordReader(const OrderedJson& value, std::string_view type_name) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    // object_ stays null, so the field calls do nothing and this failure is the one reported.
    not_an_object_ = invalid_type(value, "struct " + std::string(type_name));
  }
}

std::optional<std::string> RecordReader::failure_text() const {
  if (not_an_object_) return not_an_object_;
  // A wrong kind outranks a missing field, even one declared earlier.
  if (wrong_kind_) return wrong_kind_->second;
  if (first_missing_) return missing_field(*first_missing_);
  return std::nullopt;
}

}  // namespace quillo::commands
