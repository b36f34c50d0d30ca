/*
 * Turns a page's message text into a call and carries the call to whatever answers it.
 * read_page_message fills only the name and the body; the window label, page URL, own-origin flag
 * and responder must be set before route_page_call, which answers through that responder. Routing
 * either rejects on the spot or hands the responder on to a framework operation or the command
 * handler.
 */
#include "framework/bridge.h"

#include <cstdio>
#include <random>

#include "core/base64.h"

namespace quillo::framework {

namespace {

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

std::string refused_origin(const PageCall& call) {
  std::string origin = url_origin(call.page_url);
  return "Command " + call.name + " is not allowed for the page origin " + (origin.empty() ? call.page_url : origin);
}

constexpr const char* kUnreadable = "the bridge could not read the message: ";

// JSON's reason without the library's tag and its echo of the message:
// "[json.exception.parse_error.101] parse error at ...; last read: '...'".
std::string parse_failure(const Json::parse_error& error) {
  std::string sentence = error.what();
  if (std::size_t tag = sentence.find("] "); sentence.starts_with("[json.") && tag != std::string::npos)
    sentence.erase(0, tag + 2);
  if (std::size_t echo = sentence.find("; last read"); echo != std::string::npos) sentence.erase(echo);
  return sentence;
}

}  // namespace

Result<PageCall> read_page_message(std::string_view text, std::string_view token) {
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& error) {
    return err(kUnreadable + parse_failure(error));
  }
  // end() stands both for a missing key and for a message that is no object, so the one test below
  // covers both.
  auto given_token = parsed.is_object() ? parsed.find("token") : parsed.end();
  auto command = parsed.is_object() ? parsed.find("command") : parsed.end();
  if (given_token == parsed.end() || *given_token != token || command == parsed.end() || !command->is_string())
    return err("the bridge refused a message that did not come from this window's page");
  PageCall call;
  call.name = command->get<std::string>();
  // Text under "bytes" wins over "args"; a "bytes" value of another type is passed over, and with
  // neither key the body is an empty object.
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end() && bytes->is_string()) {
    auto decoded = base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return err(std::string(kUnreadable) + "its bytes are not Base64");
    call.body = std::move(*decoded);
  } else if (auto args = parsed.find("args"); args != parsed.end()) {
    call.body = std::move(*args);
  } else {
    call.body = Json::object();
  }
  return call;
}

std::string url_origin(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  std::size_t host_end = url.find_first_of("/?#", scheme_end + 3);
  std::string_view origin = url.substr(0, host_end);
  if (origin.size() == scheme_end + 3) return {};
  return std::string(origin);
}

void route_page_call(const std::shared_ptr<App>& app, PageCall call, const BridgeRoutes& routes) {
  const bool framework_operation = call.name.starts_with(kFrameworkCallPrefix);
  FrameworkCall framework_call{call.name, call.window_label, call.page_url, call.own_origin};
  // An access check takes the place of the own-origin test here, so it can open framework
  // operations to other pages; program commands still meet that test further down.
  if (routes.access_check) {
    Status allowed = routes.access_check(framework_call);
    if (!allowed) return call.responder->reject(Json(allowed.error()));
  } else if (!call.own_origin) {
    return call.responder->reject(Json(refused_origin(call)));
  }
  if (framework_operation) {
    auto operation = routes.operations.find(call.name);
    if (operation == routes.operations.end()) return call.responder->reject(Json(not_found(call.name)));
    const Json* args = std::get_if<Json>(&call.body);
    if (!args) return call.responder->reject(Json("framework operation " + call.name + " takes a JSON argument object"));
    operation->second(*app, framework_call, *args, call.responder);
    return;
  }
  if (!call.own_origin) return call.responder->reject(Json(refused_origin(call)));
  // The handler gets the invocation by non-const reference and may move its responder out; this
  // copy still allows the rejection when the handler returns false.
  std::shared_ptr<Responder> responder = call.responder;
  CommandInvocation invocation{call.name, std::move(call.body), call.window_label, app, responder};
  if (!routes.commands || !routes.commands(invocation)) responder->reject(Json(not_found(call.name)));
}

std::string bridge_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    // Eight digits and the terminating null. The zero padding keeps each part at eight, so 0x1f
    // gives 0000001f and four parts give 32 digits.
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    token += part;
  }
  return token;
}

std::string window_page_url(std::string_view url, std::string_view origin) {
  std::size_t colon = url.find(':');
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The first character outside the scheme alphabet must be the first colon: "about:blank" passes,
  // while "a/b:c" stops at the slash and is taken as a path.
  bool has_scheme = colon != std::string_view::npos && colon > 0 && alpha(url[0]) &&
                    url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
  if (has_scheme) return std::string(url);
  std::string page(origin);
  if (!url.starts_with('/')) page += '/';
  page += url;
  return page;
}

}  // namespace quillo::framework
