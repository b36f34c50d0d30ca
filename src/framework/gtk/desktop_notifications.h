// A page's notification on the desktop's notification service (org.freedesktop.Notifications
// on the session bus), with the program's name and icon.
#pragma once

#include <string>

#include "context/app_context.h"

namespace quillo::framework::gtk {

struct NotificationSender {
  std::string application_name;
  std::string desktop_entry;  // the program's identifier, which names its desktop file
  context::WindowIcon icon;
};

// Sends one notification without waiting; a missing service or bus costs one line on standard
// error, once per run for each reason, and nothing else.
void send_desktop_notification(const NotificationSender& sender, const std::string& title, const std::string& body);

}  // namespace quillo::framework::gtk
