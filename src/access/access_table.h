// Which of the framework's own bridge operations ("plugin:<area>|<operation>") the pages may
// call, and the check the bridge makes for every call from a page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillo::access {

// Every grant is for pages of the program's own origin; pages of any other origin match none.
struct AccessGrant {
  std::vector<std::string> window_patterns;   // wildcard patterns of window labels
  std::vector<std::string> webview_patterns;  // wildcard patterns of webview labels
  std::optional<std::uint64_t> scope_ref;     // into AccessTable::command_scopes

  friend bool operator==(const AccessGrant&, const AccessGrant&) = default;
};

// Scope entries are maps such as {"path": "$APPCONFIG/**"}.
struct Scope {
  std::vector<SortedJson> allow;
  std::vector<SortedJson> deny;

  friend bool operator==(const Scope&, const Scope&) = default;
};

struct AccessTable {
  std::map<std::string, std::vector<AccessGrant>> allowed_operations;  // by operation key, byte order
  std::map<std::string, std::vector<AccessGrant>> denied_operations;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> area_scopes;  // by area ("fs")
  // Whether the program's own commands, called from its own pages, must be found in the table.
  bool app_commands_checked = false;
};

// The table resolved from app/capabilities/default.json when the program was built.
const AccessTable& builtin_access_table();

enum class PageOrigin { Own, Foreign };

struct PageCall {
  std::string_view key;  // "plugin:window|set_focus", or one of the program's own command names
  std::string_view window;
  std::string_view webview;
  PageOrigin origin;
};

inline bool is_framework_operation(std::string_view key) { return key.starts_with("plugin:"); }

// The grants of the key that match the calling window or webview and the page's origin.
std::vector<const AccessGrant*> match_grants(const AccessTable& table, const PageCall& call);

// The bridge's check: the matching grants (none for a program command from the program's own
// pages, which is not looked up), or "Command {key} not allowed by ACL".
Result<std::vector<const AccessGrant*>> check_access(const AccessTable& table, const PageCall& call);

// For the operations of an area that takes paths: the path must match an allow entry of the
// grants' scopes or of the area's scope and no deny entry; else "forbidden path: {path}".
Status check_path_scope(const AccessTable& table, std::span<const AccessGrant* const> grants, std::string_view area,
                        std::string_view path);

// Wildcard match: `*` stands for any run of characters; with `path_segments`, `*` stops at "/"
// and `**` crosses it.
bool wildcard_match(std::string_view pattern, std::string_view text, bool path_segments = false);

}  // namespace quillo::access
