/*
 * Turns a JSON value into the short phrase that a failure shows, and puts that phrase into fixed
 * sentence shapes. invalid_type and invalid_value both go through describe_found, which hands
 * floats to format_float and strings to escaped_quoted. unknown_variant gets its list of accepted
 * names from one_of. No state is kept between calls, and every function returns a new string.
 */
#include "commands/reader_detail.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace quillo::commands {
namespace {

// A text quoted with its special characters escaped, as the failures show found strings.
std::string escaped_quoted(std::string_view text) {
  std::string out = "\"";
  // Reading the bytes as unsigned keeps UTF-8 text intact: the bytes of a multi-byte character are
  // 0x80 or more and are copied as they are. As signed chars they could be negative, fall below
  // 0x20 and be escaped one by one.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The phrase depends on the count: two names give "`a` or `b`", three give "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> accepted) {
  auto ticked = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  switch (accepted.size()) {
    case 0: return "there are no variants";
    case 1: return ticked(accepted[0]);
    case 2: return ticked(accepted[0]) + " or " + ticked(accepted[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (i) out += ", ";
        out += ticked(accepted[i]);
      }
      return out;
    }
  }
}

}  // namespace

std::string format_float(double value) {
  // -0.0 compares equal to 0, so its sign has to come from the sign bit.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits and their exponent, then laid out like a JSON writer would.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buf, end - buf);
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  // stoi accepts the leading "+" that to_chars writes, so "+20" gives 20.
  int exponent = std::stoi(std::string(sci.substr(e_pos + 1)));
  // For 8080.5 the text is 8.0805e+03, so digits is "80805", exponent 3, length 5, point 4 and
  // last -1.
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  const int last = point - length;  // power of ten of the last digit

  std::string out = sign;
  // A whole number, padded with zeros: 1000 has digits "1" and last 3, giving "1000.0". The limit
  // of 16 makes 1e15 print in full and 1e16 with an exponent.
  if (last >= 0 && point <= 16) {
    out += digits + std::string(last, '0') + ".0";
  } else if (point > 0 && point <= 16) {
    // last is negative here, so point is less than length and both sides of the decimal point get
    // digits: "8080" and "5".
    out += digits.substr(0, point) + "." + digits.substr(point);
  } else if (point > -5 && point <= 0) {
    // 0.001 has point -2, so two zeros go before the digit. The smallest point allowed is -4, so
    // 0.00001 is written out and 0.000001 becomes 1e-6.
    out += "0." + std::string(-point, '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(point - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return out;
}

std::string describe_found(const OrderedJson& value) {
  switch (value.type()) {
    case OrderedJson::value_t::null: return "null";
    case OrderedJson::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Unsigned values have their own case because those above the int64_t maximum would print as
    // negative numbers if read as signed.
    case OrderedJson::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case OrderedJson::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case OrderedJson::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case OrderedJson::value_t::string: return "string " + escaped_quoted(value.get_ref<const std::string&>());
    case OrderedJson::value_t::array: return "sequence";
    case OrderedJson::value_t::object: return "map";
    case OrderedJson::value_t::binary:  // never made by parsing text
    case OrderedJson::value_t::discarded: break;
  }
  return "value";
}

std::string invalid_type(const OrderedJson& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const OrderedJson& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> accepted) {
  // one_of has wording for an empty list too, but here it would follow "expected", so the empty
  // list is answered first.
  if (accepted.empty()) return "unknown variant `" + std::string(variant) + "`, there are no variants";
  return "unknown variant `" + std::string(variant) + "`, expected " + one_of(accepted);
}

}  // namespace quillo::commands
