// The parts of the HTTP client that do not depend on its backend.
#include <algorithm>
#include <cctype>

#include "cloud/http_client.h"
#include "cloud/http_rules.h"

namespace quillo::cloud::http {
namespace {

// std::tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F,
// hence the casts.
bool same_letter(char x, char y) {
  return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
}

// std::search finds an empty part at the start of any non-empty text, so without the first test an
// empty entry would match almost everything.
bool contains_ignoring_case(std::string_view text, std::string_view part) {
  return !part.empty() && std::search(text.begin(), text.end(), part.begin(), part.end(), same_letter) != text.end();
}

}  // namespace

// Returns a view into the caller's text, which must outlive it. Line ends are dropped only at the
// back, where a raw header line carries them: " text/html\r\n" becomes "text/html".
std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The size test must come first: this form of std::equal reads as many characters from b as a
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_letter);
}

Status check_scheme(std::string_view scheme, std::string_view host) {
  const bool loopback = host == "127.0.0.1" || equals_ignoring_case(host, "localhost");
  if (!(equals_ignoring_case(scheme, "https") || (equals_ignoring_case(scheme, "http") && loopback)))
    return err("Only https:// addresses are allowed (http:// only for 127.0.0.1 or localhost)");
  return ok_status();
}

Status check_header(const Header& header) {
  // A line break would end the header early and start another one. The explicit length of 3 keeps
  // the NUL in the search set, since a plain literal would end before it. The message names the
  // header but not its value, which may be a key.
  if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return err("Invalid value for the request header " + header.name + ": it holds a line break or a NUL character");
  return ok_status();
}

// Yields nothing for a status line or a line without a colon, such as the blank one that ends the
// headers. The first colon splits, so "Date: 10:30" gives the value "10:30".
std::optional<Header> header_of_line(std::string_view line) {
  if (line.starts_with("HTTP/")) return std::nullopt;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return Header{std::string(trim_header_space(line.substr(0, colon))), std::string(trim_header_space(line.substr(colon + 1)))};
}

// "HTTP/1.1 404 Not Found" builds 4, 40, 404 and stops at the next space. A status line without
// digits gives 0, whereas any other line gives no value, so callers can tell the two apart.
std::optional<int> status_of_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  int status = 0;
  const auto space = line.find(' ');
  if (space != std::string_view::npos) {
    for (std::size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
      status = status * 10 + (line[i] - '0');
  }
  return status;
}

// Tells whether an error detail mentions the address, one of the given parts of it or a secret, in
// any letter case. Empty entries never match.
bool names_any(std::string_view detail, const Request& request, std::initializer_list<std::string_view> address_parts) {
  const auto named = [&](std::string_view part) { return contains_ignoring_case(detail, part); };
  return named(request.url) || std::any_of(address_parts.begin(), address_parts.end(), named) ||
         std::any_of(request.secrets.begin(), request.secrets.end(), named);
}

void set_json_body(Request& request, const SortedJson& body) {
  request.method = Request::Method::Post;
  request.headers.push_back(Header{"Content-Type", "application/json"});
  // Invalid UTF-8 in a string is replaced by U+FFFD; the default handler would throw instead. The
  // -1 prints the JSON on a single line.
  request.body = body.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

// When a header is repeated, the first one in the list wins.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& header : headers)
    if (equals_ignoring_case(header.name, name)) return header.value;
  return std::nullopt;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

namespace {

// Returns null for a code without a listed phrase, which status_text has to handle.
const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

}  // namespace

// 404 gives "404 Not Found" and 299, which has no phrase, gives "299 <unknown status code>".
std::string status_text(int status) {
  const char* phrase = reason_phrase(status);
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" (C3 A9) gives
// "%C3%A9". The explicit ranges keep the result independent of the locale.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      // High half first, then low: "/" is 0x2F, so 2 and F give "%2F". The unsigned loop variable
      // keeps both indexes within 0 to 15.
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace quillo::cloud::http
