// Where a page's navigation may go. The main frame stays on the program's own origin; a link the
// user clicked to an address the desktop opens (web, mail, phone, the MCP clients' install
// links) goes to the desktop's handler; everything else is refused and the page stays. A request
// for a new window never makes a webview: it is handed to the desktop by the same rule, or
// refused.
//
// WebKit asks about a navigation before it knows whether the main frame or a frame inside the
// page (the onboarding video) makes it; frames answer to the page's content security policy. So
// a web address that is not handed on may proceed, and the main frame is held to the program's
// origin again when the answer arrives (main_frame_may_show).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillo::framework {

enum class NavigationKind { Frame, NewWindow };  // Frame: the main frame or one inside the page
enum class NavigationOutcome { Load, HandToDesktop, Refuse };

struct NavigationRequest {
  NavigationKind kind = NavigationKind::Frame;
  std::string_view url;
  bool link_clicked = false;       // the request comes from a link, not a script or a form
  bool user_gesture = false;       // the user's click or key press caused it
  bool program_initiated = false;  // the program itself loads this address into the view
};

// frame_origins: further origins of the program's scheme that a frame inside a page may show
// (never the main frame).
NavigationOutcome decide_navigation(const NavigationRequest& request, std::string_view page_origin,
                                    std::span<const std::string> frame_origins = {});

// Whether the main frame may show the answer to a navigation that was let through.
bool main_frame_may_show(std::string_view url, bool program_initiated, std::string_view page_origin);

// The install links of the two MCP clients that publish one: "cursor://anysphere.cursor-deeplink/
// mcp/install?..." and "vscode:mcp/install?...".
bool is_mcp_install_link(std::string_view url);

}  // namespace quillo::framework
