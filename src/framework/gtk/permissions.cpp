/*
 * Decides by one fixed rule, so any kind added later is refused.
 */
#include "framework/gtk/permissions.h"

namespace quillo::framework::gtk {

bool grant_permission(PermissionKind kind, bool own_origin) { return kind == PermissionKind::Notifications && own_origin; }

}  // namespace quillo::framework::gtk
