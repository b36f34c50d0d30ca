/*
 * Maps what the asset server gives for a URL to one answer: a served file passes on its status,
 * type and bytes, an error or an absent server becomes a plain-text 500, and the headers are then
 * built alike for both.
 */
#include "framework/asset_answer.h"

namespace quillo::framework {

namespace {

// A status other than 200 and 404 reads as a server error, so a further status needs its own case.
std::string reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Internal Server Error";
  }
}

}  // namespace

AssetAnswer asset_answer(const AssetServer& serve, std::string_view request_url, std::string_view page_origin) {
  // Calling an empty std::function would throw, so an absent server becomes an error result here.
  Result<context::ServedAsset> served = serve ? serve(request_url) : Result<context::ServedAsset>(err("no page source"));
  AssetAnswer answer;
  if (served) {
    answer.status = served->status;
    answer.content_type = served->content_type;
    answer.body.assign(served->bytes.begin(), served->bytes.end());
  } else {
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = served.error();
  }
  answer.reason = reason_of(answer.status);
  answer.headers.emplace_back("Content-Type", answer.content_type);
  answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  if (served && served->content_security_policy)
    answer.headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
  return answer;
}

}  // namespace quillo::framework
