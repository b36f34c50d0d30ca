// The HTTP client over WinHTTP (Windows), synchronous: each blocking step gets the time that is
// left of the client's limit as its own time-out, and no step starts once the limit has run out.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "cloud/build_settings.h"
#include "cloud/http_client.h"
#include "cloud/http_rules.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace quillo::cloud::http {
namespace {

using Clock = std::chrono::steady_clock;

// Goes through UTF-16 and then copies unit by unit, which is lossless because wchar_t holds one
// UTF-16 unit on Windows.
std::wstring wide(std::string_view utf8) {
  const std::u16string text = platform::to_utf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// The inverse of wide: the wchar_t units are viewed in place as char16_t, which works only where
// both are 16 bits wide.
std::string narrow(std::wstring_view text) {
  return platform::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The sentences of the WinHTTP codes a request meets, for a system whose winhttp.dll carries
// no messages (Wine's).
const char* own_sentence(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or ended abnormally";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_INVALID_URL: return "The URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "The URL does not use a recognized protocol";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred while setting up the TLS connection";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "The server's certificate was issued by an authority that is not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The server's certificate is for another host name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The server's certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "The server's certificate has been revoked";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "The server's certificate is invalid";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "An error occurred in the TLS channel";
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED: return "The answer has more headers than allowed";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return "The answer's headers are larger than allowed";
    default: return nullptr;
  }
}

// WinHTTP's own codes have their messages in winhttp.dll, the others in the system.
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // FormatMessageW allocates the buffer itself, so it must go back through LocalFree. Inserts are
  // ignored because no arguments are passed for placeholders such as %1.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                               : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD length = ::FormatMessageW(flags, ::GetModuleHandleW(L"winhttp.dll"), code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the lookup fails, buffer is still null and length 0, so the message becomes empty and the
  // own sentence gets its turn below.
  std::wstring message(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
  ::LocalFree(buffer);
  // System messages usually end in a line break, which would split an error text that is joined
  // with others.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.pop_back();
  if (message.empty() && own_sentence(code)) return platform::system_error_text(code, own_sentence(code));
  return platform::system_error_text(code, narrow(message));
}

// A socket's own time-out (Wine hands it through from a read) is the request's time-out.
std::string last_error_text() {
  // The code is read before anything else here, since a later system call may overwrite it. For
  // the same reason callers build this text in the return statement, before the handles of their
  // scope are closed.
  const DWORD code = ::GetLastError();
  return error_text(code == WSAETIMEDOUT ? ERROR_WINHTTP_TIMEOUT : code);
}

// Sole owner of one WinHTTP handle, closed when it goes out of scope. Copying is deleted because
// two owners would close the same handle twice; declaring that also leaves the type without a
// move.
struct InternetHandle {
  HINTERNET handle = nullptr;
  explicit InternetHandle(HINTERNET h = nullptr) : handle(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle) ::WinHttpCloseHandle(handle);
  }
  explicit operator bool() const { return handle != nullptr; }
};

// The wide fields go to WinHTTP as they are; host_text is the UTF-8 form that the scheme rule
// compares.
struct ParsedUrl {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring target;  // path and query, as sent on the request line
  std::string host_text;
  std::string query_text;
};

// The address as WinHTTP reads it, with the scheme rule applied first: only visible ASCII (as
// libcurl's parser, which refuses blanks and control characters), the fragment left out.
Result<ParsedUrl> parse_url(const std::string& address) {
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F; }))
    return err("Invalid request address: it holds a blank, a control character or a character outside ASCII");
  const std::size_t scheme_end = address.find("://");
  // Position 0 means the text starts with "://", so the scheme would be empty.
  if (scheme_end == std::string::npos || scheme_end == 0) return err("Invalid request address: it names no scheme");
  const std::string scheme = address.substr(0, scheme_end);
  // Other schemes end here, before WinHTTP parses anything. check_scheme is called only for its
  // error text, so it has to refuse everything but http and https; the host is not known yet and
  // is passed empty.
  if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https"))
    return std::move(check_scheme(scheme, "")).take_error();

  std::wstring url = wide(address);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 beside a null pointer asks WinHttpCrackUrl for pointers into url instead of
  // copies. So url must stay alive and unchanged while parts is used, and each piece must be taken
  // with its length, as none ends in a NUL.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return err("Invalid request address: " + last_error_text());
  ParsedUrl parsed;
  parsed.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  parsed.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  parsed.host_text = narrow(parsed.host);
  if (parsed.host.empty()) return err("Invalid request address: it names no host");
  // The second check has the real host, which decides whether plain http is allowed.
  if (auto allowed = check_scheme(scheme, parsed.host_text); !allowed) return std::move(allowed).take_error();
  parsed.port = parts.nPort;
  std::wstring target(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
  // Without a "#" find returns npos, which min turns into the size, so nothing is erased.
  target.erase(std::min(target.find(L'#'), target.size()));
  if (target.empty() || target.front() != L'/') target.insert(target.begin(), L'/');
  if (const auto query = target.find(L'?'); query != std::wstring::npos) parsed.query_text = narrow(target.substr(query + 1));
  parsed.target = std::move(target);
  return parsed;
}

// "Name: value" lines of the final answer's head, in the order received.
std::vector<Header> response_headers(HINTERNET request) {
  // The first query has no buffer and fails by design, leaving the needed size in bytes; the
  // second one fills the buffer.
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  // On success size holds the bytes written without the closing NUL, so this drops the spare
  // characters.
  raw.resize(size / sizeof(wchar_t));
  const std::string head = narrow(raw);
  std::vector<Header> headers;
  // The status line and the closing blank line give no header and are skipped. For the last piece
  // end is head.size(), so start moves past it and the loop stops.
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = std::min(head.find("\r\n", start), head.size());
    if (auto header = header_of_line(std::string_view(head).substr(start, end - start))) headers.push_back(std::move(*header));
    start = end + 2;
  }
  return headers;
}

// Fits only options whose value is a DWORD; one that takes a structure, such as the proxy, must
// call WinHttpSetOption directly.
bool set_option(HINTERNET handle, DWORD option, DWORD value) {
  return ::WinHttpSetOption(handle, option, &value, sizeof value);
}

// The time left of the limit in whole milliseconds, at least one; nothing once it has run out.
std::optional<int> remaining_ms(Clock::time_point deadline) {
  // Rounding up matters because WinHTTP takes a time-out of 0 as no limit: 0.3 ms left becomes 1,
  // while 0.3 ms past the deadline becomes 0 and returns nothing.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return std::nullopt;
  return static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
}

// Gives every blocking step of the request the time that is left; false once none is.
bool arm_time_limit(HINTERNET request, Clock::time_point deadline) {
  // Must be called again before each blocking step, as the time-outs are fixed spans and do not
  // shrink by themselves. With a limit of 30000 ms and 4000 ms spent on sending, the wait for the
  // answer gets 26000.
  const auto left = remaining_ms(deadline);
  if (!left) return false;
  ::WinHttpSetTimeouts(request, *left, *left, *left, *left);
  // Waiting for the answer's head has a time-out of its own.
  set_option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(*left));
  return true;
}

// Gives a limit noticed between two steps the same wording as one that WinHTTP reports itself.
std::string timed_out_text() { return error_text(ERROR_WINHTTP_TIMEOUT); }

// The Content-Length of the answer, when it is a number.
std::optional<std::uint64_t> announced_length(const Response& response) {
  const auto text = response.header("Content-Length");
  std::uint64_t length = 0;
  if (!text || text->empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  // The whole text must be digits that fit 64 bits. "12, 12" stops at the comma, "-5" does not
  // parse and a larger number is out of range; each returns nothing, and send then skips its
  // length check.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return length;
}


}  // namespace

// Kept behind a pointer so that the public header needs no Windows types and a Client can move
// although InternetHandle cannot. The session serves each send of this client.
struct Client::Handle {
  InternetHandle session;
  std::chrono::milliseconds time_limit{0};
};

// The constructors, the move assignment and the destructor are defined here because unique_ptr
// needs the complete Handle to delete it.
Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(std::chrono::milliseconds time_limit) {
  auto handle = std::make_unique<Handle>();
  // The last argument is 0, without the asynchronous flag, so the later calls block until they are
  // done.
  handle->session.handle = ::WinHttpOpen(wide(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!handle->session) return err(last_error_text());
  // TLS 1.2 and 1.3 only; a system without 1.3 keeps 1.2.
  if (!set_option(handle->session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS,
                  WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3) &&
      !set_option(handle->session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2))
    return err(last_error_text());
  // A zero or negative limit becomes one millisecond.
  handle->time_limit = std::max(time_limit, std::chrono::milliseconds(1));
  return Client(std::move(handle));
}

Result<Response> Client::send(const Request& request, const ReadBody& read_body) {
  // The address and the headers are checked before a handle is opened, so a refused request causes
  // no traffic. The client must not be one that was moved from, since handle_ would then be null.
  auto url = parse_url(request.url);
  if (!url) return std::move(url).take_error();
  for (const auto& header : request.headers)
    if (auto checked = check_header(header); !checked) return std::move(checked).take_error();
  // One fixed point in time for the whole exchange; the time-outs below are derived from it.
  const auto deadline = Clock::now() + handle_->time_limit;

  // This only names the server; the network is first used when the request is sent. exchange is
  // declared after connection and so is closed before it.
  InternetHandle connection(::WinHttpConnect(handle_->session.handle, url->host.c_str(), url->port, 0));
  if (!connection) return err(last_error_text());
  const wchar_t* accept[] = {L"*/*", nullptr};
  // The escape flags make WinHTTP send the target as the caller encoded it, so text already
  // percent-encoded stays unchanged.
  const DWORD flags = (url->secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  InternetHandle exchange(::WinHttpOpenRequest(connection.handle, request.method == Request::Method::Post ? L"POST" : L"GET",
                                               url->target.c_str(), nullptr, WINHTTP_NO_REFERER, accept, flags));
  if (!exchange) return err(last_error_text());
  HINTERNET handle = exchange.handle;

  // As the libcurl client: redirects, cookies and automatic authentication are the caller's
  // business, and loopback requests never go through a proxy.
  set_option(handle, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  set_option(handle, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION);
  if (!url->secure) {
    WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    ::WinHttpSetOption(handle, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
  }

  for (const auto& header : request.headers) {
    // WinHTTP would read a line break in this text as the start of another header, which is why
    // check_header has to run first.
    const std::wstring line = wide(header.name + ": " + header.value);
    if (!::WinHttpAddRequestHeaders(handle, line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD))
      return err("Invalid request header " + header.name + ": " + last_error_text());
  }

  std::string_view body;
  // A body set on a GET is ignored, and a POST without one is sent with length 0.
  if (request.method == Request::Method::Post && request.body) body = *request.body;
  // WinHTTP takes the length as a 32-bit DWORD. 4294967295 bytes still fit; one more would wrap to
  // 0 in the cast below.
  if (body.size() > 0xFFFFFFFFu) return err("The request body is larger than 4 GiB");
  const auto body_size = static_cast<DWORD>(body.size());
  if (!arm_time_limit(handle, deadline)) return err(timed_out_text());
  // The body length is passed twice, as the part sent with this call and as the total, so no
  // separate write follows. The const_cast only suits the signature; WinHTTP reads from the
  // buffer.
  if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(body.data()), body_size, body_size,
                            0))
    return err(last_error_text());
  if (!arm_time_limit(handle, deadline)) return err(timed_out_text());
  // Returns once the status and headers are in; the body is fetched separately below.
  if (!::WinHttpReceiveResponse(handle, nullptr)) return err(last_error_text());
  // A head that arrives after the deadline still counts as a time-out of the whole request.
  if (!remaining_ms(deadline)) return err(timed_out_text());

  DWORD status = 0;
  DWORD status_size = sizeof status;
  // The number flag makes WinHTTP store the status as a DWORD instead of text.
  if (!::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &status_size, WINHTTP_NO_HEADER_INDEX))
    return err(last_error_text());
  Response response{static_cast<int>(status), response_headers(handle), std::nullopt};
  // The body stays unset, which tells the caller it was not read; closing the request handle on
  // return abandons the rest.
  if (!read_body(response.status)) return response;

  std::string bytes;
  char buffer[65536];
  while (true) {
    // Arming before each read keeps a server that sends a few bytes at a time from renewing its
    // time-out. From here on failures go into response.body and send itself succeeds, so the
    // caller still gets the status and headers.
    if (!arm_time_limit(handle, deadline)) {
      response.body = Result<std::string>(err(timed_out_text()));
      return response;
    }
    DWORD read = 0;
    if (!::WinHttpReadData(handle, buffer, sizeof buffer, &read)) {
      response.body = Result<std::string>(err(last_error_text()));
      return response;
    }
    // A successful read of zero bytes marks the end of the body.
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  // A connection closed before the announced length is a cut-off body, not a whole one.
  if (const auto length = announced_length(response); length && *length > bytes.size()) {
    // With 1000 bytes announced and 400 received, the 400 are dropped and the caller gets this
    // error. An answer without a usable Content-Length is not checked.
    response.body = Result<std::string>(err("The connection closed before the whole body arrived"));
    return response;
  }
  response.body = Result<std::string>(std::move(bytes));
  return response;
}

}  // namespace quillo::cloud::http
