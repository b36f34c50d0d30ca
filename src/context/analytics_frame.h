// The usage analytics frame: a hidden frame of the main page on an origin of its own, where the
// analytics library and the tag it downloads run away from the command bridge. The program
// serves that origin from the frame's own files (web/dist/analytics-frame) under its own policy,
// and its pages' origin never serves those files.
#pragma once

#include <string>
#include <string_view>

#include "context/asset_table.h"
#include "core/result.h"

namespace quillo::context {

inline constexpr std::string_view kAnalyticsFrameOrigin = "quillo://analytics.localhost";
// Where the frame's files sit in the embedded table.
inline constexpr std::string_view kAnalyticsFrameFolder = "/analytics-frame";

// The frame's policy: its own scripts and the tag host; requests only to the collection and
// installation hosts; shown only inside the program's pages.
std::string analytics_frame_policy(std::string_view page_origin);

// True for a table key inside the frame's folder.
bool is_analytics_frame_key(std::string_view key);

// Answers a request to the frame's origin (request_path as asset_request_path gives it): its
// page for "" and "/", else the file asked for; any other path, and nothing outside the frame's
// folder, is a 404 in plain text.
Result<ServedAsset> lookup_analytics_frame_asset(const AssetTable& table, std::string_view policy, std::string_view request_path);

}  // namespace quillo::context
