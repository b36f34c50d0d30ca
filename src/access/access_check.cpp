/*
 * Decides whether a page may call an operation and whether a path lies within the scopes that
 * apply. check_access comes first: a denied key is refused, then match_grants collects the grants
 * for the calling window or webview. The caller hands those grants to check_path_scope, which
 * follows their scope_ref into command_scopes and adds the area's own scope. The grants are
 * pointers into the table, so it must stay alive and unchanged while they are used.
 */
#include "access/access_table.h"

namespace quillo::access {
namespace {

std::string not_allowed(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& pattern : patterns)
    if (wildcard_match(pattern, label)) return true;
  return false;
}

bool scope_entry_matches(const SortedJson& entry, std::string_view path) {
  auto it = entry.find("path");
  return it != entry.end() && it->is_string() && wildcard_match(it->get_ref<const std::string&>(), path, true);
}

}  // namespace

// The pattern must cover the whole text. A star tries the rest of the pattern at each cut of the
// text, from taking nothing to taking everything.
bool wildcard_match(std::string_view pattern, std::string_view text, bool path_segments) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    const bool crosses = !path_segments || pattern.starts_with("**");
    std::string_view rest = pattern.substr(pattern.starts_with("**") ? 2 : 1);
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (wildcard_match(rest, text.substr(skip), path_segments)) return true;
      if (skip < text.size() && !crosses && text[skip] == '/') break;
    }
    return false;
  }
  return !text.empty() && text.front() == pattern.front() &&
         wildcard_match(pattern.substr(1), text.substr(1), path_segments);
}

std::vector<const AccessGrant*> match_grants(const AccessTable& table, const PageCall& call) {
  std::vector<const AccessGrant*> matching;
  if (call.origin != PageOrigin::Own) return matching;
  auto it = table.allowed_operations.find(std::string(call.key));
  if (it == table.allowed_operations.end()) return matching;
  for (const AccessGrant& grant : it->second) {
    if (any_matches(grant.webview_patterns, call.webview) || any_matches(grant.window_patterns, call.window))
      matching.push_back(&grant);
  }
  return matching;
}

Result<std::vector<const AccessGrant*>> check_access(const AccessTable& table, const PageCall& call) {
  // A program command from a foreign page is checked as well; match_grants finds nothing for it,
  // so it is refused.
  const bool checked = is_framework_operation(call.key) || call.origin != PageOrigin::Own || table.app_commands_checked;
  if (!checked) return std::vector<const AccessGrant*>{};
  if (table.denied_operations.contains(std::string(call.key))) return err(not_allowed(call.key));
  auto matching = match_grants(table, call);
  if (matching.empty()) return err(not_allowed(call.key));
  return matching;
}

Status check_path_scope(const AccessTable& table, std::span<const AccessGrant* const> grants, std::string_view area,
                        std::string_view path) {
  std::vector<const Scope*> scopes;
  if (auto it = table.area_scopes.find(std::string(area)); it != table.area_scopes.end()) scopes.push_back(&it->second);
  for (const AccessGrant* grant : grants) {
    if (!grant->scope_ref) continue;
    if (auto it = table.command_scopes.find(*grant->scope_ref); it != table.command_scopes.end())
      scopes.push_back(&it->second);
  }
  // A deny match in one scope beats an allow match in another, in either order: deny returns at
  // once, allow is only remembered. With no scopes the path is forbidden.
  bool allowed = false;
  for (const Scope* scope : scopes) {
    for (const SortedJson& entry : scope->deny)
      if (scope_entry_matches(entry, path)) return err("forbidden path: " + std::string(path));
    for (const SortedJson& entry : scope->allow) allowed = allowed || scope_entry_matches(entry, path);
  }
  if (!allowed) return err("forbidden path: " + std::string(path));
  return {};
}

}  // namespace quillo::access
