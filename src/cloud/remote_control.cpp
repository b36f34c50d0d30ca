// The remote policy fetch: one GET of the policy document, revalidated with its entity tag or
// forced past every cache.
#include <algorithm>

#include "cloud/cloud.h"
#include "cloud/http_client.h"
#include "text/unicode.h"

namespace quillo::cloud {
namespace {

// The cache-busting parameter goes at the very end of the address, after a fragment too.
Result<std::string> fetched_address(const RemoteControlFetchRequest& request, std::chrono::system_clock::time_point now) {
  if (!request.force_network) return request.url;
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero())
    return err("The system clock reads earlier than 1970-01-01 00:00:00 UTC");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  const char separator = request.url.find('?') != std::string::npos ? '&' : '?';
  return request.url + separator + "remoteControlTs=" + std::to_string(ms);
}

// Only a tab or visible ASCII makes an entity tag usable as text.
std::optional<std::string> usable_etag(const http::Response& response) {
  auto etag = response.header("ETag");
  if (!etag) return std::nullopt;
  const bool usable = std::all_of(etag->begin(), etag->end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  return usable ? etag : std::nullopt;
}

}  // namespace

void to_json(OrderedJson& json, const RemoteControlResponse& response) {
  json = OrderedJson::object();
  json["status"] = response.status;
  json["ok"] = response.ok;
  json["body"] = response.body ? OrderedJson(*response.body) : OrderedJson(nullptr);
  json["etag"] = response.etag ? OrderedJson(*response.etag) : OrderedJson(nullptr);
}

Result<RemoteControlResponse> remote_control_fetch(const RemoteControlFetchRequest& request,
                                                   const RemoteControlOptions& options) {
  auto address = fetched_address(request, options.now());
  if (!address) return std::move(address).take_error();

  const auto limit = std::chrono::milliseconds(
      std::min<std::uint64_t>(request.timeout_ms, static_cast<std::uint64_t>(std::chrono::milliseconds::max().count())));
  auto client = http::Client::create(limit);
  if (!client) return std::move(client).take_error();

  http::Request get;
  get.url = std::move(address).value();
  if (request.force_network) {
    get.headers.push_back({"Cache-Control", "no-cache, no-store, max-age=0"});
    get.headers.push_back({"Pragma", "no-cache"});
  } else if (request.etag) {
    // An entity tag holding a line break is refused by the client, so the page cannot add headers.
    if (std::string etag = text::trimmed(*request.etag); !etag.empty()) get.headers.push_back({"If-None-Match", etag});
  }

  auto response = client->send(get, [](int status) { return status != 304; });
  if (!response) return std::move(response).take_error();

  RemoteControlResponse result;
  result.status = static_cast<std::uint16_t>(response->status);
  result.ok = http::is_success(response->status);
  result.etag = usable_etag(*response);
  if (response->status != 304) {
    if (!*response->body) return std::move(*response->body).take_error();
    result.body = text::decode_utf8_lossy(response->body->value());
  }
  return result;
}

}  // namespace quillo::cloud
