// In-memory tray for unit tests: the built icon is kept for inspection, its steps can be made to
// fail, and tests deliver icon and menu events to its handlers.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/tray.h"

namespace quillo::framework::testing {

class TestingTray final : public TrayService {
 public:
  explicit TestingTray(App& app) : app_(app) {}

  Result<MenuItem> create_menu_item(std::string text, bool enabled) override;
  Result<Menu> create_menu(std::vector<MenuItem> items) override;
  Status build_tray(TraySpec spec) override;

  // Makes "create_menu_item", "create_menu" or "build_tray" fail with this text.
  void fail(const std::string& operation, const std::string& error);

  // The built tray, or none.
  std::optional<TraySpec> built() const;

  // Hands the event to the built tray's handler, on the calling thread; false without a tray.
  bool deliver_icon_event(const TrayIconEvent& event);
  // Chooses the menu item with this identifier.
  bool choose(const MenuItemId& id);

 private:
  std::optional<Error> failure(const std::string& operation) const;

  App& app_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::optional<TraySpec> built_;
  int next_item_ = 1;
};

}  // namespace quillo::framework::testing
