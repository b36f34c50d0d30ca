/*
 * Tests the built-in access table and the resolver that makes such a table from a capability. The
 * first tests pin the granted operations and send page calls and file paths through check_access
 * and check_path_scope. The later ones resolve a small catalog written here, so that denials,
 * window patterns, path scopes and bad references can be checked apart from the built-in data.
 */
#include <gtest/gtest.h>

#include <set>

#include "access/access_table.h"
#include "access/capability.h"

namespace quillo::access {
namespace {

// Writes names in the form the table uses as keys: area "dialog" with "save" gives
// "plugin:dialog|save".
std::set<std::string> keys_of(const std::string& area, std::initializer_list<const char*> names) {
  std::set<std::string> keys;
  for (const char* name : names) keys.insert("plugin:" + area + "|" + name);
  return keys;
}

// Compares whole sets, so an operation added to the table fails the test just as a missing one
// does. A deliberate change to the grants has to be made in this list and in both totals.
TEST(BuiltinAccessTable, GrantsExactlyTheOperationsThePagesMayCall) {
  std::set<std::string> expected;
  auto add = [&](const std::set<std::string>& keys) { expected.insert(keys.begin(), keys.end()); };
  add(keys_of("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                      "supports_multiple_windows", "version", "framework_version"}));
  add(keys_of("dialog", {"message", "open", "save"}));
  add(keys_of("event", {"emit", "emit_to", "listen", "unlisten"}));
  add(keys_of("fs", {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                     "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"}));
  add(keys_of("image", {"from_bytes", "from_path", "new", "rgba", "size"}));
  add(keys_of("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                       "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                       "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                       "set_checked", "set_enabled", "set_icon", "set_text", "text"}));
  add(keys_of("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                       "resolve_directory"}));
  add(keys_of("resources", {"close"}));
  add(keys_of("secure-storage", {"get", "remove", "set"}));
  add(keys_of("shell", {"open"}));
  add(keys_of("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                       "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                       "set_title", "set_tooltip", "set_visible"}));
  add(keys_of("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}));
  add(keys_of("window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                         "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                         "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                         "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
                         "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
                         "scale_factor", "scene_identifier", "theme", "title", "hide", "maximize", "minimize",
                         "set_always_on_top", "set_decorations", "set_focus", "set_position", "set_resizable",
                         "set_shadow", "set_size", "set_skip_taskbar", "show", "start_dragging", "unmaximize",
                         "unminimize"}));
  // Checks the list above before it is used: a set swallows duplicates, so a name typed twice in
  // place of another would show up as a lower count.
  ASSERT_EQ(expected.size(), 123u);

  const AccessTable& table = builtin_access_table();
  std::set<std::string> granted;
  std::size_t grants = 0;
  // Each grant must equal this one, so an operation opened to fewer or more windows than these
  // three fails.
  const AccessGrant every_window{{"main", "notes", "overlay"}, {}, std::nullopt};
  for (const auto& [key, list] : table.allowed_operations) {
    granted.insert(key);
    grants += list.size();
    for (const AccessGrant& grant : list) EXPECT_EQ(grant, every_window) << key;
    // outer_position is the one operation granted twice. That makes 122 single grants plus 2, the
    // 124 expected below for 123 keys.
    EXPECT_EQ(list.size(), key == "plugin:window|outer_position" ? 2u : 1u) << key;
  }
  EXPECT_EQ(granted, expected);
  EXPECT_EQ(grants, 124u);
  EXPECT_TRUE(table.denied_operations.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  ASSERT_EQ(table.area_scopes.size(), 1u);
  // The fs area has a scope entry, but it equals a default-built Scope;
  // FileAccessPassesTheTableButNoPath shows what this means for paths.
  EXPECT_EQ(table.area_scopes.at("fs"), Scope{});
  EXPECT_FALSE(table.app_commands_checked);
}

// One page call with its expected outcome. The refusal is compared as a whole string, so rewording
// the message breaks these cases.
struct CheckCase {
  const char* key;
  const char* window;
  PageOrigin origin;
  const char* refusal;  // nullptr: allowed
};

// Several refused rows are near misses of granted ones: Set_focus differs from set_focus only in
// case, and toggle_maximize lacks the prefix of internal_toggle_maximize. The "settings" row uses
// a window outside the three granted ones, and the Foreign rows repeat calls that succeed for an
// Own page.
TEST(BuiltinAccessTable, ChecksEveryPageCall) {
  const CheckCase cases[] = {
      {"plugin:window|set_focus", "overlay", PageOrigin::Own, nullptr},
      {"plugin:window|set_always_on_top", "notes", PageOrigin::Own, nullptr},
      {"plugin:window|start_dragging", "main", PageOrigin::Own, nullptr},
      {"plugin:window|internal_toggle_maximize", "notes", PageOrigin::Own, nullptr},
      {"plugin:window|outer_position", "main", PageOrigin::Own, nullptr},
      {"plugin:event|emit_to", "overlay", PageOrigin::Own, nullptr},
      {"plugin:dialog|save", "notes", PageOrigin::Own, nullptr},
      {"plugin:shell|open", "main", PageOrigin::Own, nullptr},
      {"plugin:fs|read_text_file", "notes", PageOrigin::Own, nullptr},
      {"plugin:window|close", "main", PageOrigin::Own, "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|toggle_maximize", "main", PageOrigin::Own, "Command plugin:window|toggle_maximize not allowed by ACL"},
      {"plugin:window|Set_focus", "main", PageOrigin::Own, "Command plugin:window|Set_focus not allowed by ACL"},
      {"plugin:fs|write_text_file", "notes", PageOrigin::Own, "Command plugin:fs|write_text_file not allowed by ACL"},
      {"plugin:fs|write_file", "main", PageOrigin::Own, "Command plugin:fs|write_file not allowed by ACL"},
      {"plugin:shell|execute", "main", PageOrigin::Own, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:global-shortcut|register", "main", PageOrigin::Own,
       "Command plugin:global-shortcut|register not allowed by ACL"},
      {"plugin:event|emit", "settings", PageOrigin::Own, "Command plugin:event|emit not allowed by ACL"},
      {"plugin:event|emit", "main", PageOrigin::Foreign, "Command plugin:event|emit not allowed by ACL"},
      // The program's own commands: never looked up for its own pages, refused to any other.
      {"insert_text_to_focused", "main", PageOrigin::Own, nullptr},
      {"quillo_notes_save_all", "overlay", PageOrigin::Own, nullptr},
      {"insert_text_to_focused", "main", PageOrigin::Foreign, "Command insert_text_to_focused not allowed by ACL"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + c.window);
    // The window name fills two fields of the request here; the fixture tests below leave the
    // second of them empty.
    auto checked = check_access(builtin_access_table(), {c.key, c.window, c.window, c.origin});
    if (c.refusal) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.refusal);
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error();
    }
  }
}

// A file call has to pass two checks. The operation is granted to the notes window, yet an
// absolute, a relative and an empty path are all refused afterwards.
TEST(BuiltinAccessTable, FileAccessPassesTheTableButNoPath) {
  const AccessTable& table = builtin_access_table();
  auto grants = check_access(table, {"plugin:fs|read_text_file", "notes", "notes", PageOrigin::Own});
  // Must stop the test on failure, because the grants are dereferenced in the loop.
  ASSERT_TRUE(grants.ok());
  for (const char* path : {"/home/user/.local/share/com.quillo.desktop/notes.json", "notes.json", ""}) {
    Status status = check_path_scope(table, *grants, "fs", path);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), std::string("forbidden path: ") + path);
  }
}

// One area with two operations. "deny-write" in the default list is not declared among the
// permissions; the tests expect it to resolve from the operation name "write". The set "loop"
// lists itself on purpose, for the failure cases at the end.
PermissionCatalog fixture_catalog() {
  return parse_permission_catalog(SortedJson::parse(R"({"areas": {
    "files": {
      "operations": ["read", "write"],
      "permissions": [
        {"identifier": "read-docs", "allow": ["read"], "scope": {"allow": [{"path": "/docs/**"}], "deny": [{"path": "/docs/secret/*"}]}},
        {"identifier": "scope-tmp", "scope": {"allow": [{"path": "/tmp/*.txt"}]}}
      ],
      "sets": [{"identifier": "loop", "permissions": ["files:loop"]}],
      "default": ["read-docs", "deny-write"]
    }
  }})")).value();
}

// Covers one exact window name and one pattern, so both kinds of match can be tried with whatever
// permissions a test passes.
Capability fixture_capability(std::vector<std::string> permissions) {
  return Capability{"fixture", {"main", "tool-*"}, {}, std::move(permissions)};
}

// "files:default" expands to read-docs and deny-write, giving one grant on read and one denial on
// write. "files:scope-tmp" names no operation, so it adds a path scope but no second grant.
TEST(ResolveCapability, DenialsScopesAndPatterns) {
  auto table = resolve_capability(fixture_catalog(), fixture_capability({"files:default", "files:scope-tmp"}));
  ASSERT_TRUE(table.ok()) << table.error();
  ASSERT_EQ(table->allowed_operations.at("plugin:files|read").size(), 1u);
  EXPECT_EQ(table->allowed_operations.at("plugin:files|read")[0].scope_ref, std::uint64_t{0});
  EXPECT_TRUE(table->denied_operations.contains("plugin:files|write"));

  // "tool-7" fits the pattern "tool-*", while "toolbox" lacks the hyphen and is refused.
  const struct {
    const char* key;
    const char* window;
    bool allowed;
  } calls[] = {
      {"plugin:files|read", "main", true},
      {"plugin:files|read", "tool-7", true},
      {"plugin:files|read", "toolbox", false},
      {"plugin:files|write", "main", false},  // denied before any grant is looked at
  };
  for (const auto& c : calls)
    EXPECT_EQ(check_access(*table, {c.key, c.window, "", PageOrigin::Own}).ok(), c.allowed) << c.key << " " << c.window;

  // The path check takes the grants returned by the access check, so this call has to come first.
  auto grants = check_access(*table, {"plugin:files|read", "main", "", PageOrigin::Own}).value();
  const struct {
    const char* path;
    bool allowed;
  } paths[] = {
      {"/docs/a/b.md", true},   {"/docs/secret/key", false}, {"/tmp/x.txt", true},
      {"/tmp/d/x.txt", false},  {"/etc/passwd", false},      {"/docsx", false},
  };
  for (const auto& p : paths) EXPECT_EQ(check_path_scope(*table, grants, "files", p.path).ok(), p.allowed) << p.path;
}

// Each case fails at a different step: a set that contains itself, an operation the area does not
// have, an unknown area, and a reference with no area part. The cycle has to be reported, as
// expanding it would never finish.
TEST(ResolveCapability, RefusesReferencesThatNameNothing) {
  const struct {
    const char* reference;
    const char* failure;
  } cases[] = {
      {"files:loop", "`files:loop` contains itself"},
      {"files:allow-delete", "`files:allow-delete` names no permission of the catalog"},
      {"network:default", "`network:default` names no area of the catalog"},
      {"default", "`default` names no area"},
  };
  for (const auto& c : cases) {
    // Each reference is resolved as the only permission, so the error can come from nothing else.
    auto table = resolve_capability(fixture_catalog(), fixture_capability({c.reference}));
    ASSERT_FALSE(table.ok()) << c.reference;
    EXPECT_EQ(table.error(), c.failure);
  }
}

}  // namespace
}  // namespace quillo::access
