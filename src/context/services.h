// The outside services the program talks to, with their built-in addresses and the variable
// that overrides each at start.
#pragma once

#include <span>
#include <string>

namespace quillo::context {

struct ServiceDefault {
  std::string name;      // the key the pages read: groq, gemini, policy, analytics, email, video
  std::string variable;  // QUILLO_GROQ_BASE_URL, ...
  std::string address;   // https://..., without a trailing slash
};

std::span<const ServiceDefault> builtin_service_defaults();

}  // namespace quillo::context
