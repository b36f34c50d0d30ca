// How a request to one of the program's origins is answered from the asset server's result, the
// same in every webview backend: the status, the headers and the body.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/asset_table.h"
#include "core/result.h"

namespace quillo::framework {

struct AssetAnswer {
  int status = 200;
  std::string reason;  // "OK", "Not Found", "Internal Server Error"
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::string body;
};

// A served file with its status (200, or 404 for a file an origin does not have), else a 500
// carrying the error as plain text. Every answer allows `page_origin`, the windows' origin.
AssetAnswer asset_answer(const Result<context::ServedAsset>& served, std::string_view page_origin);

}  // namespace quillo::framework
