/*
 * Builds the policy text for the frame around the given page origin, and tells the frame's table
 * keys from all others.
 */
#include "context/analytics_frame.h"

namespace quillo::context {

std::string analytics_frame_policy(std::string_view page_origin) {
  const std::string collection = "https://www.google-analytics.com https://region1.google-analytics.com";
  return "default-src 'none'; script-src 'self' https://www.googletagmanager.com; connect-src " + collection +
         " https://firebaseinstallations.googleapis.com; img-src " + collection + "; frame-ancestors " +
         std::string(page_origin);
}

bool is_analytics_frame_key(std::string_view key) {
  // The size test keeps the index in range, and the slash test refuses a neighbour such as
  // /analytics-frame2/x.js.
  return key.size() > kAnalyticsFrameFolder.size() && key.starts_with(kAnalyticsFrameFolder) &&
         key[kAnalyticsFrameFolder.size()] == '/';
}

}  // namespace quillo::context
