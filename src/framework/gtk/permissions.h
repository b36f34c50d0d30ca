// Which permission a page gets: desktop notifications for the program's own pages, nothing else
// for anyone (the program records and plays audio natively, so no page needs a device).
#pragma once

namespace quillo::framework::gtk {

enum class PermissionKind {
  Notifications,
  Microphone,
  Camera,
  ScreenCapture,
  DeviceInfo,
  Geolocation,
  PointerLock,
  Clipboard,
  MediaKeySystem,
  WebsiteDataAccess,
  MediaPlugins,
  Other,
};

bool grant_permission(PermissionKind kind, bool own_origin);

}  // namespace quillo::framework::gtk
