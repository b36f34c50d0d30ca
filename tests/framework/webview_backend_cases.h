// What both webview backends must do alike, as one table of cases: the gtk backend runs it in
// real WebKitGTK pages (tests/framework/backend_cases_test.cpp), the WebView2 backend against its
// fake runtime under Wine (tests/platform_win32/webview_backend_test.cpp). Plain data only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillo::framework::backend_cases {

// The runs' page calls, from the window "main" of the program's own origin. Commands: "echo"
// answers {args, window}; "fails" rejects with "it failed". The access check refuses
// kRefusedOperation and lets everything else through.
inline constexpr const char* kRefusedOperation = "plugin:window|hide";
inline constexpr const char* kRefusal = "plugin:window|hide is not allowed for this page";

struct CallCase {
  const char* name;
  const char* command;
  const char* args_json;
  const char* answer_json;  // {ok, value} or {ok, error}, as the page's promise settles
};

inline constexpr CallCase kCallCases[] = {
    {"a command gets its arguments and its window", "echo", R"({"n":1,"text":"\u00e9 \u2014 \ud83d\ude00"})",
     R"({"ok":true,"value":{"args":{"n":1,"text":"\u00e9 \u2014 \ud83d\ude00"},"window":"main"}})"},
    {"a command's rejection reaches the page", "fails", "{}", R"({"ok":false,"error":"it failed"})"},
    {"no command of that name", "nothing", "{}", R"({"ok":false,"error":"Command nothing not found"})"},
    {"the access check refuses an operation", kRefusedOperation, "{}",
     R"({"ok":false,"error":"plugin:window|hide is not allowed for this page"})"},
    {"an event operation without its arguments", "plugin:event|emit", "{}",
     R"({"ok":false,"error":"invalid args for plugin:event|emit: expected the text `event`"})"},
    {"an event to no listener", "plugin:event|emit", R"({"event":"nobody","payload":1})", R"({"ok":true,"value":null})"},
    {"an event to a window without its label", "plugin:event|emit_to", R"({"event":"nobody"})",
     R"({"ok":false,"error":"invalid args for plugin:event|emit_to: expected the texts `target` and `event`"})"},
    {"an event to a window that is not there", "plugin:event|emit_to", R"({"target":"gone","event":"nobody"})",
     R"({"ok":true,"value":null})"},
    {"a listener that was never there goes quietly", "plugin:event|unlisten", R"({"event":"nobody","eventId":5})",
     R"({"ok":true,"value":null})"},
};

// The runs' assets under the program's own origin: a page carries kPagePolicy, other files
// none; kBrokenPath is an asset the table cannot give, kMissingPath one the origin does not have.
inline constexpr const char* kPagePolicy = "default-src 'self'";
inline constexpr const char* kBrokenPath = "/broken.js";
inline constexpr const char* kBrokenText = "the asset table cannot give it";
inline constexpr const char* kMissingPath = "/missing.js";
inline constexpr const char* kMissingText = "asset not found: missing.js";

struct CaseAsset {
  std::string body;
  std::string content_type;
  std::optional<std::string> policy;
  int status = 200;
};
// The assets both runs serve: each file's body is its own path.
inline std::optional<CaseAsset> case_asset(std::string_view path) {
  if (path == kBrokenPath) return std::nullopt;
  if (path == kMissingPath) return CaseAsset{kMissingText, "text/plain", std::nullopt, 404};
  bool page = path.ends_with(".html");
  return CaseAsset{std::string(path), page ? "text/html" : "text/javascript",
                   page ? std::optional<std::string>(kPagePolicy) : std::nullopt};
}

struct AssetCase {
  const char* path;
  int status;
  const char* content_type;
  const char* policy;  // null: no policy header
  const char* body;
};

inline constexpr AssetCase kAssetCases[] = {
    {"/page.html", 200, "text/html", kPagePolicy, "/page.html"},
    {"/assets/app-1234.js", 200, "text/javascript", nullptr, "/assets/app-1234.js"},
    {kMissingPath, 404, "text/plain", nullptr, kMissingText},
    {kBrokenPath, 500, "text/plain", nullptr, kBrokenText},
};

}  // namespace quillo::framework::backend_cases
