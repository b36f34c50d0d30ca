// What a second start of the program hands to the running instance, and its form on the way:
// one line of JSON {args, cwd}, the same for every backend's guard.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::framework {

struct StartRequest {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

// The request as one line of JSON, without the line feed.
std::string encode_start_request(const StartRequest& start);
// The request of such a line; none when it is no JSON object. Keys or items of another kind
// count as absent.
std::optional<StartRequest> decode_start_request(std::string_view line);

}  // namespace quillo::framework
