/*
 * Reads the permission catalog and a capability from JSON and flattens them into an AccessTable.
 * The parsers check the shape of the data; whether a reference names anything is found out only in
 * resolve_capability. There each reference is expanded depth first through defaults and sets down
 * to single permissions, and each permission reached adds its grants and scopes to the table. The
 * first error ends the work, and no partial table is returned.
 */
#include "access/capability.h"

#include <algorithm>
#include <functional>

namespace quillo::access {
namespace {

// A missing key counts as an empty list; a value that is not a list, or an item that is not a
// text, is an error.
Result<std::vector<std::string>> strings_at(const SortedJson& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end()) return out;
  if (!it->is_array()) return err(std::string("`") + key + "` is not a list");
  for (const SortedJson& item : *it) {
    if (!item.is_string()) return err(std::string("`") + key + "` holds a value that is not a text");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// "core:window" gives "window", "fs" gives "fs".
std::string short_area(const std::string& area) {
  auto colon = area.rfind(':');
  return colon == std::string::npos ? area : area.substr(colon + 1);
}

}  // namespace

Result<PermissionCatalog> parse_permission_catalog(const SortedJson& json) {
  PermissionCatalog catalog;
  auto areas = json.find("areas");
  if (areas == json.end() || !areas->is_object()) return err("the catalog has no `areas` map");
  for (const auto& [name, body] : areas->items()) {
    CatalogArea area;
    auto fail = [&](const std::string& why) { return err("area `" + name + "`: " + why); };
    auto operations = strings_at(body, "operations");
    if (!operations) return fail(operations.error());
    for (const std::string& op : *operations) {
      // Only the identifier is hyphenated: "set_focus" gives "allow-set-focus", but the permission
      // still holds "set_focus", which becomes part of the table key. These pairs come before the
      // listed permissions, and resolution takes the first match, so a listed permission with the
      // same identifier is not reached.
      area.permissions.push_back({"allow-" + hyphenated(op), {op}, {}, std::nullopt});
      area.permissions.push_back({"deny-" + hyphenated(op), {}, {op}, std::nullopt});
    }
    if (auto it = body.find("permissions"); it != body.end()) {
      for (const SortedJson& p : *it) {
        Permission permission;
        if (!p.contains("identifier") || !p["identifier"].is_string()) return fail("a permission has no identifier");
        permission.identifier = p["identifier"].get<std::string>();
        auto allow = strings_at(p, "allow");
        auto deny = strings_at(p, "deny");
        if (!allow) return fail(allow.error());
        if (!deny) return fail(deny.error());
        permission.allow = *allow;
        permission.deny = *deny;
        if (auto scope = p.find("scope"); scope != p.end()) {
          Scope s;
          // Either side may be absent and then stays empty. A scope with both sides empty is still
          // stored, and resolution treats it as no scope for a permission that names operations.
          for (const char* side : {"allow", "deny"}) {
            auto entries = scope->find(side);
            if (entries == scope->end()) continue;
            if (!entries->is_array()) return fail("a scope side is not a list");
            (side[0] == 'a' ? s.allow : s.deny).assign(entries->begin(), entries->end());
          }
          permission.scope = std::move(s);
        }
        area.permissions.push_back(std::move(permission));
      }
    }
    if (auto it = body.find("sets"); it != body.end()) {
      for (const SortedJson& s : *it) {
        auto members = strings_at(s, "permissions");
        if (!members) return fail(members.error());
        if (!s.contains("identifier") || !s["identifier"].is_string()) return fail("a set has no identifier");
        area.sets.push_back({s["identifier"].get<std::string>(), *members});
      }
    }
    auto defaults = strings_at(body, "default");
    if (!defaults) return fail(defaults.error());
    area.default_members = *defaults;
    catalog.areas.emplace(name, std::move(area));
  }
  return catalog;
}

Result<Capability> parse_capability(const SortedJson& json) {
  Capability capability;
  if (!json.contains("identifier") || !json["identifier"].is_string()) return err("the capability has no identifier");
  capability.identifier = json["identifier"].get<std::string>();
  // The lists may be absent. Without windows and webviews the capability still resolves, but its
  // grants match no call, as an empty pattern list matches no label.
  auto windows = strings_at(json, "windows");
  auto webviews = strings_at(json, "webviews");
  auto permissions = strings_at(json, "permissions");
  if (!windows) return std::move(windows).take_error();
  if (!webviews) return std::move(webviews).take_error();
  if (!permissions) return std::move(permissions).take_error();
  capability.windows = *windows;
  capability.webviews = *webviews;
  capability.permissions = *permissions;
  return capability;
}

Result<AccessTable> resolve_capability(const PermissionCatalog& catalog, const Capability& capability) {
  AccessTable table;
  // Works as a stack: a reference is on it only while its members are expanded. So two sets may
  // share a member, but a set that leads back to itself is caught instead of recursing without
  // end.
  std::vector<std::string> expanding;                     // the references being expanded
  std::uint64_t next_scope = 0;

  auto grant_for = [&](std::optional<std::uint64_t> scope_ref) {
    return AccessGrant{capability.windows, capability.webviews, scope_ref};
  };

  // A permission reached twice grants twice: its keys get one grant per time.
  auto apply = [&](const std::string& area, const Permission& permission) {
    const std::string prefix = "plugin:" + short_area(area) + "|";
    // A permission that names no operations only carries a scope. It is merged into the area's
    // scope, which check_path_scope applies whichever grants the call has.
    if (permission.allow.empty() && permission.deny.empty()) {
      Scope& scope = table.area_scopes[short_area(area)];
      if (permission.scope) {
        scope.allow.insert(scope.allow.end(), permission.scope->allow.begin(), permission.scope->allow.end());
        scope.deny.insert(scope.deny.end(), permission.scope->deny.begin(), permission.scope->deny.end());
      }
      return;
    }
    std::optional<std::uint64_t> scope_ref;
    if (permission.scope && (!permission.scope->allow.empty() || !permission.scope->deny.empty())) {
      // Numbers count up from 0, one for each time a scoped permission is applied, and all
      // operations of that permission share it.
      scope_ref = next_scope++;
      table.command_scopes.emplace(*scope_ref, *permission.scope);
    }
    for (const std::string& op : permission.allow) table.allowed_operations[prefix + op].push_back(grant_for(scope_ref));
    for (const std::string& op : permission.deny) table.denied_operations[prefix + op].push_back(grant_for(scope_ref));
  };

  // Declared before it is assigned because expand and expand_member call each other.
  std::function<Status(const std::string& area_name, const std::string& identifier)> expand;
  // A member reference: qualified ("core:path:default") or bare, in the current area.
  auto expand_member = [&](const std::string& current_area, const std::string& member) -> Status {
    // Splits at the last colon, since area names may hold colons themselves: "core:path:default"
    // is "default" in the area "core:path".
    auto colon = member.rfind(':');
    if (colon == std::string::npos) return expand(current_area, member);
    return expand(member.substr(0, colon), member.substr(colon + 1));
  };
  expand = [&](const std::string& area_name, const std::string& identifier) -> Status {
    const std::string reference = area_name + ":" + identifier;
    auto area = catalog.areas.find(area_name);
    if (area == catalog.areas.end()) return err("`" + reference + "` names no area of the catalog");
    if (std::find(expanding.begin(), expanding.end(), reference) != expanding.end())
      return err("`" + reference + "` contains itself");
    expanding.push_back(reference);
    Status status;
    const std::vector<std::string>* members = nullptr;
    // The name "default" is reserved for the area's own list; if that is empty, the reference
    // grants nothing and is no error. For other names a set goes before a permission of the same
    // name, and the last of several equal sets counts.
    if (identifier == "default") {
      members = &area->second.default_members;
    } else {
      for (const PermissionSet& set : area->second.sets)
        if (set.identifier == identifier) members = &set.members;
    }
    if (members) {
      for (const std::string& member : *members) {
        status = expand_member(area_name, member);
        // Leaves the loop rather than the function, so that the reference is still taken off the
        // stack below.
        if (!status) break;
      }
    } else {
      auto permission = std::find_if(area->second.permissions.begin(), area->second.permissions.end(),
                                     [&](const Permission& p) { return p.identifier == identifier; });
      if (permission == area->second.permissions.end()) {
        status = err("`" + reference + "` names no permission of the catalog");
      } else {
        apply(area_name, *permission);
      }
    }
    expanding.pop_back();
    return status;
  };

  // At the top there is no current area to fall back on, so a bare name, which a set's member may
  // be, is an error here.
  for (const std::string& reference : capability.permissions) {
    auto colon = reference.rfind(':');
    if (colon == std::string::npos) return err("`" + reference + "` names no area");
    Status status = expand(reference.substr(0, colon), reference.substr(colon + 1));
    if (!status) return std::move(status).take_error();
  }
  // Depends on the catalog alone, whatever the capability grants.
  table.app_commands_checked = catalog.areas.contains(kProgramCommandsArea);
  return table;
}

}  // namespace quillo::access
