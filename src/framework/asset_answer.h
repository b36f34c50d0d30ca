// How a request to one of the program's origins is answered from the asset server's result, the
// same in every webview backend: the status, the headers and the body.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/asset_table.h"
#include "core/result.h"

namespace quillo::framework {

// What serves the program's origins: the file for a request's URL.
using AssetServer = std::function<Result<context::ServedAsset>(std::string_view request_url)>;

struct AssetAnswer {
  int status = 200;
  std::string reason;  // "OK", "Not Found", "Internal Server Error"
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::string body;
};

// The request served: the file with its status (200, or 404 for a file an origin does not
// have), else (or without a server) a 500 carrying the error as plain text. Every answer allows
// `page_origin`, the windows' origin.
AssetAnswer asset_answer(const AssetServer& serve, std::string_view request_url, std::string_view page_origin);

}  // namespace quillo::framework
