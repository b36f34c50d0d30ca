// The options WebView2's environment is made with: the SDK's defaults, and the custom schemes of
// the origins the program serves besides its http one (the analytics frame's quillo://), which a
// runtime neither loads nor hands to WebResourceRequested unless the environment registers them.
#pragma once

#include <string>
#include <vector>

#include "framework/win32/com.h"

namespace quillo::framework::win32 {

// One custom scheme: treated as secure, its addresses with a host, requests with an Origin header
// allowed from `allowed_origins` only.
struct CustomScheme {
  std::string name;
  std::vector<std::string> allowed_origins;
  bool operator==(const CustomScheme&) const = default;
};

// The schemes of the origins that are neither http nor https, in order of first mention, each
// allowing the origins of its own.
std::vector<CustomScheme> custom_schemes(const std::vector<std::string>& origins);

// An options object (ICoreWebView2EnvironmentOptions and ICoreWebView2EnvironmentOptions4) that
// registers the schemes.
ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::vector<CustomScheme>& schemes);

}  // namespace quillo::framework::win32
