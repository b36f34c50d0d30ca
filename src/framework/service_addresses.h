// The addresses of the outside services the program talks to: each has a built-in default and
// may be overridden at start by an environment variable, so tests can point the program at
// loopback servers. The pages receive the effective addresses as one frozen object injected at
// document start (window.__QUILLO_SERVICE_ADDRESSES__); native requests read the same table.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/services.h"
#include "core/result.h"

namespace quillo::framework {

inline constexpr std::string_view kServiceAddressesGlobal = "__QUILLO_SERVICE_ADDRESSES__";

struct ServiceAddress {
  std::string name;             // "groq", the key the pages read
  std::string address;          // the effective one, without a trailing slash
  std::string default_address;  // the built-in one
  bool overridden() const { return address != default_address; }
};

struct ServiceAddresses {
  std::vector<ServiceAddress> services;  // in the order of the defaults
  // The effective address of the named service; empty for a name the table does not hold.
  std::string address(std::string_view name) const;
};

// Reads one override: https://host[:port][/path], or http:// on 127.0.0.1, localhost or [::1]
// (with or without a port). Gives the address with scheme and host in lower case and without
// trailing slashes; the error is the reason it cannot serve, as a clause.
Result<std::string> parse_service_override(std::string_view value);

// scheme://host[:port] of an address parse_service_override accepted (or of a default).
std::string service_origin(std::string_view address);

using EnvironmentLookup = std::function<const char*(const char* variable)>;

// The effective addresses: each service's variable when it is set, not empty and accepted (one
// line on `errors` naming the service and the address), else its default (a refused variable
// gets one line saying why). Without overrides nothing is written.
ServiceAddresses resolve_service_addresses(std::span<const context::ServiceDefault> defaults,
                                           const EnvironmentLookup& lookup, std::ostream& errors);

// The script that defines the read-only global with every service's effective address.
std::string service_addresses_script(const ServiceAddresses& addresses);

}  // namespace quillo::framework
