// What both HTTP client backends (libcurl, WinHTTP) decide the same way: which addresses are
// sent, which header values are refused, how a received header line is read and when an error
// detail may be shown.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/http_client.h"
#include "core/result.h"

namespace quillo::cloud::http {

bool equals_ignoring_case(std::string_view a, std::string_view b);

// Without blanks and tabs at both ends and line breaks at the end.
std::string_view trim_header_space(std::string_view text);

// Only https://, and plain http:// to 127.0.0.1 or localhost. The scheme as written, the host
// without brackets or port.
Status check_scheme(std::string_view scheme, std::string_view host);

// A value holding CR, LF or NUL would start a header of its own.
Status check_header(const Header& header);

// One "Name: value" line of an answer's head (line break and blanks around name and value
// dropped); nothing for the status line, an empty line or a line without a colon.
std::optional<Header> header_of_line(std::string_view line);

// The status code of an "HTTP/1.1 200 OK" line; nothing when the line is no status line.
std::optional<int> status_of_line(std::string_view line);

// True when the detail names any of the parts (the address, its host or query, a secret),
// letter case ignored.
bool names_any(std::string_view detail, const Request& request, std::initializer_list<std::string_view> address_parts);

}  // namespace quillo::cloud::http
