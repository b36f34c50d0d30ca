// The one road of a page's call into the native side, shared by the backends: every call passes
// the access check; framework operations ("plugin:" names) then run from the operation table,
// every other name is one of the program's commands, open only to the program's own pages.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "framework/framework.h"

namespace quillo::framework {

inline constexpr std::string_view kFrameworkCallPrefix = "plugin:";

struct PageCall {
  std::string name;
  std::variant<Json, Bytes> body;
  std::string window_label;
  std::string page_url;
  bool own_origin = false;
  std::shared_ptr<Responder> responder;
};

struct BridgeRoutes {
  AccessCheck access_check;  // may be empty
  std::map<std::string, FrameworkOperation, std::less<>> operations;
  CommandHandler commands;  // may be empty
};

// One message of a window's top page, as the bridge script sends it: {token, command, args |
// bytes} (bytes in Base64). Fills the call's name and body; the error is the rejection text the
// page gets: the message is no JSON object, or lacks this window's token (frames other than the
// top page never got the bridge, so they cannot know it), or names no command.
Result<PageCall> read_page_message(std::string_view text, std::string_view token);

// Routes one call; the responder is settled here or by whoever took the call.
void route_page_call(const std::shared_ptr<App>& app, PageCall call, const BridgeRoutes& routes);

// A fresh random token for a window's bridge: 32 hexadecimal digits.
std::string bridge_token();

// A window's page: an address of its own ("about:blank", "http://..."), else a path among the
// program's pages under `origin`.
std::string window_page_url(std::string_view url, std::string_view origin);

// "scheme://host[:port]" of an absolute URL; empty when it has none (about:, data:, ...).
std::string url_origin(std::string_view url);

}  // namespace quillo::framework
