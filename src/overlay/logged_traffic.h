// The overlay's commands and events that carry nothing secret (sizes, regions, view states and
// the user's overlay actions): the test event log may record their arguments and payloads.
#pragma once

#include <array>
#include <string_view>

namespace quillo::overlay {

inline constexpr std::array<std::string_view, 12> kTrafficWithoutSecrets = {
    "show_overlay",         "hide_overlay",         "set_overlay_layout",     "set_overlay_hit_regions",
    "overlay:action",       "overlay:state",        "overlay:transforming",   "overlay:progress",
    "overlay:error",        "overlay:update-required", "overlay:update-toast", "overlay:placement-changed",
};

}  // namespace quillo::overlay
