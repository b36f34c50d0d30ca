// Which permission a page gets: desktop notifications for the program's own pages, and a read
// of the clipboard for the program's own top page while it says it is reading; nothing else for
// anyone (the program records and plays audio natively, so no page needs a device).
#pragma once

namespace quillo::framework {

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

// Who asks. WebKit does not say which frame of the view asks; frames share the gesture of the
// top page (a message posted from a click handler carries it), so the top page's word is what
// tells its own clipboard read from a frame's.
struct PermissionAsker {
  bool own_origin = false;                // the view shows the program's own page
  bool top_page_reading_clipboard = false;  // that page announced a clipboard read in progress
};

bool grant_permission(PermissionKind kind, const PermissionAsker& asker);

}  // namespace quillo::framework
