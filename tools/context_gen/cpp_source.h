// Writing C++ source text: string literals and constant byte arrays.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillo::gen {

// A generator failure: the message is printed and the build step fails.
struct GenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A C++ string literal holding exactly these bytes.
std::string cpp_string(std::string_view bytes);

// `constexpr unsigned char name[size + 1] = "...";` (the extra byte is the literal's end; users
// take the first size bytes).
void write_byte_array(std::ostream& out, std::string_view name, std::span<const std::uint8_t> bytes);

std::string read_file(const std::string& path);

// Writes text to path, leaving the file untouched when it already holds exactly that text, so
// what depends on it is not rebuilt for nothing.
void write_file_if_changed(const std::string& path, const std::string& text);

}  // namespace quillo::gen
