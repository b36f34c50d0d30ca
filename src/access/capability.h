// Resolution of a capability (windows, webviews and granted permission references) against the
// framework's permission catalog into an AccessTable. The build runs it once, on the data files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/access_table.h"
#include "core/json.h"
#include "core/result.h"

namespace quillo::access {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // operation names
  std::vector<std::string> deny;
  std::optional<Scope> scope;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;  // "allow-hide" in the set's own area, or "core:path:default"
};

struct CatalogArea {
  std::vector<std::string> default_members;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

struct PermissionCatalog {
  std::map<std::string, CatalogArea> areas;  // "core:window", "fs", ...
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // qualified references: "core:default", "core:window:allow-hide"
};

// The area whose definitions would make the program's own commands subject to the table.
inline constexpr const char* kProgramCommandsArea = "quillo";

// The catalog file: each area's "operations" give the pairs allow-<op> and deny-<op> (with
// hyphens for underscores); "permissions", "sets" and "default" as in the types above.
Result<PermissionCatalog> parse_permission_catalog(const SortedJson& json);
Result<Capability> parse_capability(const SortedJson& json);

// Fails on a reference that names nothing, or on a set that contains itself.
Result<AccessTable> resolve_capability(const PermissionCatalog& catalog, const Capability& capability);

}  // namespace quillo::access
