/*
 * Tests the origin first, so neither notifications nor a clipboard read is granted to a foreign
 * page.
 */
#include "framework/permissions.h"

namespace quillo::framework {

bool grant_permission(PermissionKind kind, const PermissionAsker& asker) {
  if (!asker.own_origin) return false;
  if (kind == PermissionKind::Notifications) return true;
  return kind == PermissionKind::Clipboard && asker.top_page_reading_clipboard;
}

}  // namespace quillo::framework
