/*
 * Judges a navigation from the address text and the request's flags alone, keeping no state.
 * decide_navigation rules before anything loads and main_frame_may_show rules again when the
 * answer arrives, both through is_own_origin. Only the address is lowered for comparison, so
 * page_origin, the frame origins and the link prefixes must already be in lower case.
 */
#include "framework/navigation_policy.h"

#include <string>

#include "framework/bridge.h"
#include "framework/window_operations.h"

namespace quillo::framework {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The prefix must end the address or be followed by "?": "vscode:mcp/install?name=x" matches,
// "vscode:mcp/installer" does not.
bool starts_with_link_path(std::string_view url, std::string_view prefix) {
  std::string head = lowered(url.substr(0, prefix.size()));
  if (head != prefix) return false;
  return url.size() == prefix.size() || url[prefix.size()] == '?';
}

// A blob: address belongs to the origin that made it ("blob:quillo://localhost/{id}").
bool is_own_origin(std::string_view url, std::string_view page_origin) {
  if (lowered(url.substr(0, 5)) == "blob:") url.remove_prefix(5);
  return lowered(url_origin(url)) == page_origin;
}

bool is_web_address(std::string_view url) {
  std::string head = lowered(url.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

}  // namespace

bool is_mcp_install_link(std::string_view url) {
  return starts_with_link_path(url, "cursor://anysphere.cursor-deeplink/mcp/install") ||
         starts_with_link_path(url, "vscode:mcp/install");
}

NavigationOutcome decide_navigation(const NavigationRequest& request, std::string_view page_origin,
                                    std::span<const std::string> frame_origins) {
  const bool frame = request.kind == NavigationKind::Frame;
  // This comes before the desktop rule so that a clicked link within the program's own origin
  // stays in the view. Each Load in this function requires `frame`, so a new window ends as
  // HandToDesktop or Refuse.
  if (frame && (request.program_initiated || is_own_origin(request.url, page_origin))) return NavigationOutcome::Load;
  for (const std::string& origin : frame_origins)
    if (frame && lowered(url_origin(request.url)) == origin) return NavigationOutcome::Load;  // see main_frame_may_show
  // A script's navigation is never handed on, even one a click handler starts; a new window
  // from a click handler is the user's request.
  const bool users_request = request.user_gesture && (request.link_clicked || !frame);
  if (users_request && (shell_may_open(request.url) || is_mcp_install_link(request.url)))
    return NavigationOutcome::HandToDesktop;
  if (frame && is_web_address(request.url)) return NavigationOutcome::Load;  // see main_frame_may_show
  return NavigationOutcome::Refuse;
}

// The frame origins have no say here, so an address let through for an inner frame is stopped when
// the main frame would show it.
bool main_frame_may_show(std::string_view url, bool program_initiated, std::string_view page_origin) {
  return program_initiated || is_own_origin(url, page_origin);
}

}  // namespace quillo::framework
