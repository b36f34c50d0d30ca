// The script every page of a window gets at document start: window.__QUILLO_IPC__.
#pragma once

#include <string>
#include <string_view>

namespace quillo::framework {

// The name of the script message channel the bridge talks through.
inline constexpr const char* kMessageChannel = "quillo";
// The channel on which the top page says that its clipboard read starts and that the call
// returned: {token, reading}.
inline constexpr const char* kClipboardReadChannel = "quilloClipboardRead";

// The bridge for one window. `token` travels with every message, so the window can tell its
// top page's calls from those of frames that never got the bridge.
std::string bridge_script(std::string_view window_label, std::string_view token);

// A script that hands one event to the page's listeners with these ids.
std::string event_delivery_script(std::string_view event, std::string_view payload_json, std::string_view ids_json);

}  // namespace quillo::framework
