#include "sidecar/stdio_server.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "mcp_host/handler.h"
#include "mcp_host/json_text.h"
#include "notes_file/text.h"

#ifdef _WIN32
#include "platform/win32/win32_error.h"
#endif

namespace quillo::sidecar {
namespace {

// The text of the C library's last failure. On Windows the C library keeps the system's code
// of a failed read or write beside its own number, and the system's text says more.
std::string os_text(int code) {
#ifdef _WIN32
  if (_doserrno != 0) return platform::win32::system_error_text_of(static_cast<std::uint32_t>(_doserrno));
#endif
  return std::generic_category().message(code);
}

// One line without its line feed, nothing at the end of input, or the read error.
class LineReader {
 public:
  explicit LineReader(std::FILE* input) : input_(input) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { std::free(buffer_); }

  Result<std::optional<std::string_view>> next() {
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
    std::ptrdiff_t length = read_line();
    if (length < 0) {
      if (std::ferror(input_) || errno == ENOMEM) return err(os_text(errno != 0 ? errno : EIO));
      return std::optional<std::string_view>();
    }
    std::string_view line(buffer_, static_cast<std::size_t>(length));
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::optional<std::string_view>(line);
  }

 private:
  // The next line with its line feed into the buffer; its length, or -1 at the end of input or
  // on an error. A line may hold zero bytes.
  std::ptrdiff_t read_line() {
#ifdef _WIN32
    std::size_t length = 0;
    _lock_file(input_);
    int c;
    while ((c = _getc_nolock(input_)) != EOF) {
      if (length + 1 >= capacity_) {
        std::size_t grown = capacity_ == 0 ? 4096 : capacity_ * 2;
        auto* larger = static_cast<char*>(std::realloc(buffer_, grown));
        if (larger == nullptr) {
          _unlock_file(input_);
          errno = ENOMEM;
          return -1;
        }
        buffer_ = larger;
        capacity_ = grown;
      }
      buffer_[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    _unlock_file(input_);
    return length == 0 && c == EOF ? -1 : static_cast<std::ptrdiff_t>(length);
#else
    return ::getline(&buffer_, &capacity_, input_);
#endif
  }

  std::FILE* input_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

Status write_line(std::FILE* output, std::string& text) {
  text.push_back('\n');
  if (std::fwrite(text.data(), 1, text.size(), output) != text.size() || std::fflush(output) != 0)
    return err(os_text(errno != 0 ? errno : EIO));
  return {};
}

}  // namespace

Status run_stdio_server(std::FILE* input, std::FILE* output) {
  LineReader reader(input);
  mcp_host::AnswerBuffer answers;
  while (true) {
    auto line = reader.next();
    if (!line) return std::move(line).take_error();
    if (!line->has_value()) return {};
    std::string_view text = **line;
    if (!notes_file::is_valid_utf8(text)) return err("Standard input is not valid UTF-8");
    if (notes_file::is_blank(text)) continue;
    // The JSON reader stops at a NUL byte as at the end of its input, so a value followed by one
    // and more text would pass; no JSON text holds a NUL byte, in a string or between tokens.
    if (std::size_t nul = text.find('\0'); nul != std::string_view::npos)
      return err("Standard input is not JSON: a NUL byte at column " + std::to_string(nul + 1) + " of the line");
    auto message = mcp_host::parse_json_message(text);
    if (!message) return std::move(message).take_error();
    std::string& response = answers.next();
    if (!mcp_host::append_mcp_response(response, *message)) continue;
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
    if (Status written = write_line(output, response); !written) return written;
    answers.sent();
  }
}

int run_sidecar_main(const std::vector<std::string>& arguments) {
  bool serve = false;
  for (const std::string& argument : arguments) serve = serve || argument == "--stdio";
  if (!serve) {
    std::fprintf(stderr, "%s\n", kUsageLine);
    return 2;
  }
  Status served = run_stdio_server(stdin, stdout);
  if (served) return 0;
  std::fprintf(stderr, "%s\n", served.error().c_str());
  return 1;
}

}  // namespace quillo::sidecar
