/*
 * Builds the table of service addresses from defaults and environment overrides, and renders it as
 * a script for the pages. resolve_service_addresses hands each variable that is set to
 * parse_service_override, which checks the parts of the address and rebuilds it from them; a
 * refusal leaves the default in place. Service names must be unique for both readers to agree:
 * ServiceAddresses::address returns the first match, while the script keeps the last.
 */
#include "framework/service_addresses.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace quillo::framework {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Labels of letters, digits and inner hyphens, joined by single dots.
bool is_host_name(std::string_view host) {
  if (host.empty()) return false;
  std::size_t at = 0;
  // The `<=` gives a trailing dot one more round: in "a." the second label starts at 2, the size,
  // is empty and fails.
  while (at <= host.size()) {
    const std::size_t end = std::min(host.find('.', at), host.size());
    const std::string_view label = host.substr(at, end - at);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; })) return false;
    at = end + 1;
  }
  return true;
}

bool is_port(std::string_view port) {
  // The digit test keeps std::stoi from throwing, and the limit of five digits keeps the value
  // within int.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// Path characters of a URL (RFC 3986 pchar and "/"), percent escapes complete.
bool is_path(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '%') {
      // In "/a%2" the escape starts at 2 and would end at 4, which is the size, so it is refused
      // as cut short.
      if (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2])) return false;
      i += 2;
    } else if (!(is_alnum(c) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ServiceAddresses::address(std::string_view name) const {
  for (const ServiceAddress& service : services)
    if (service.name == name) return service.address;
  return {};
}

Result<std::string> parse_service_override(std::string_view value) {
  // Without "://" the scheme takes in the whole value; the next check must turn that away before
  // scheme.size() + 3 serves as an offset.
  const std::string scheme = lower(value.substr(0, value.find("://")));
  if (value.find("://") == std::string_view::npos || (scheme != "https" && scheme != "http"))
    return err("it is not an https:// address");
  std::string_view rest = value.substr(scheme.size() + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view path = rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return err("it must not carry a user name or password");
  if (path.find_first_of("?#") != std::string_view::npos) return err("it must not carry a query or a fragment");

  std::string_view host = authority, port;
  // An IPv6 host contains colons itself, so the port is looked for only after the closing bracket.
  // The brackets stay part of host, as the comparison with "[::1]" below expects.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return err("its host is not a valid name or address");
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return err("its host is not a valid name or address");
    if (!after.empty()) port = after.substr(1);
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; }))
      return err("its host is not a valid name or address");
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return err("its port is not a number from 1 to 65535");
    }
    if (!is_host_name(host)) return err("its host is not a valid name or address");
  }
  if (!port.empty() && !is_port(port)) return err("its port is not a number from 1 to 65535");
  if (!is_path(path)) return err("its path holds characters an address cannot carry");

  const std::string lower_host = lower(host);
  if (scheme == "http" && lower_host != "127.0.0.1" && lower_host != "localhost" && lower_host != "[::1]")
    return err("an http:// address must be on 127.0.0.1, localhost or [::1]");

  std::string address = scheme + "://" + lower_host;
  if (!port.empty()) address += ":" + std::string(port);
  while (path.ends_with('/')) path.remove_suffix(1);
  address += path;
  return address;
}

std::string service_origin(std::string_view address) {
  const std::size_t host = address.find("://");
  if (host == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, address.find('/', host + 3)));
}

ServiceAddresses resolve_service_addresses(std::span<const context::ServiceDefault> defaults,
                                           const EnvironmentLookup& lookup, std::ostream& errors) {
  ServiceAddresses resolved;
  for (const context::ServiceDefault& service : defaults) {
    ServiceAddress entry{service.name, service.address, service.address};
    const char* value = lookup(service.variable.c_str());
    if (value && *value) {
      Result<std::string> parsed = parse_service_override(value);
      if (parsed) {
        entry.address = std::move(parsed).value();
        errors << "[services] " << service.name << " uses " << entry.address << " (from " << service.variable << ")\n";
      } else {
        // The line gives the reason but not the refused value, which may hold a user name or
        // password.
        errors << "[services] " << service.variable << " is refused: " << parsed.error() << "; " << service.name
               << " keeps " << service.address << "\n";
      }
    }
    resolved.services.push_back(std::move(entry));
  }
  errors << std::flush;
  return resolved;
}

std::string service_addresses_script(const ServiceAddresses& addresses) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const ServiceAddress& service : addresses.services) object[service.name] = service.address;
  return "Object.defineProperty(window, '" + std::string(kServiceAddressesGlobal) + "', { value: Object.freeze(" +
         object.dump(-1, ' ', true) + "), enumerable: false, configurable: false, writable: false });";
}

}  // namespace quillo::framework
