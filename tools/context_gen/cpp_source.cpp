#include "cpp_source.h"

#include <fstream>
#include <sstream>

namespace quillo::gen {
namespace {

// Appends one byte as literal text. Octal escapes always take three digits, so the next
// character can never extend them.
void append_literal_byte(std::string& out, unsigned char c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' would start a trigraph in older modes
    out += static_cast<char>(c);
  } else {
    out += '\\';
    out += static_cast<char>('0' + ((c >> 6) & 7));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
  }
}

}  // namespace

std::string cpp_string(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) append_literal_byte(out, static_cast<unsigned char>(c));
  out += '"';
  return out;
}

void write_byte_array(std::ostream& out, std::string_view name, std::span<const std::uint8_t> bytes) {
  out << "constexpr unsigned char " << name << '[' << bytes.size() + 1 << "] =";
  constexpr std::size_t kBytesPerLine = 96;
  if (bytes.empty()) out << "\n    \"\"";
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    std::string line = "\n    \"";
    for (std::size_t i = at; i < bytes.size() && i < at + kBytesPerLine; ++i) append_literal_byte(line, bytes[i]);
    line += '"';
    out << line;
  }
  out << ";\n";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw GenError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file_if_changed(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw GenError("cannot write " + path);
}

}  // namespace quillo::gen
