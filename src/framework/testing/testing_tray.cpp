/*
 * Records the tray a program builds and lets a test act as the user clicking on it. Each creation
 * step first asks failure() for an injected error, and the event methods work on a copy of the
 * built spec, so handlers run without the mutex held.
 */
#include "framework/testing/testing_tray.h"

namespace quillo::framework::testing {

// Takes no lock itself; callers must already hold the mutex, which is not recursive.
std::optional<Error> TestingTray::failure(const std::string& operation) const {
  auto found = failures_.find(operation);
  if (found == failures_.end()) return std::nullopt;
  return Error{found->second};
}

Result<MenuItem> TestingTray::create_menu_item(std::string text, bool enabled) {
  std::lock_guard lock(mutex_);
  if (auto failed = failure("create_menu_item")) return *failed;
  // Identifiers run testing-item-1, testing-item-2 and so on; a failed call uses up no number.
  return MenuItem{"testing-item-" + std::to_string(next_item_++), std::move(text), enabled};
}

Result<Menu> TestingTray::create_menu(std::vector<MenuItem> items) {
  std::lock_guard lock(mutex_);
  if (auto failed = failure("create_menu")) return *failed;
  return Menu{std::move(items)};
}

Status TestingTray::build_tray(TraySpec spec) {
  std::lock_guard lock(mutex_);
  if (auto failed = failure("build_tray")) return *failed;
  // Building again replaces the earlier tray.
  built_ = std::move(spec);
  return {};
}

void TestingTray::fail(const std::string& operation, const std::string& error) {
  std::lock_guard lock(mutex_);
  failures_[operation] = error;
}

std::optional<TraySpec> TestingTray::built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

bool TestingTray::deliver_icon_event(const TrayIconEvent& event) {
  auto tray = built();
  if (!tray || !tray->on_icon_event) return false;
  tray->on_icon_event(app_, event);
  return true;
}

// The identifier is passed on without a lookup in the menu.
bool TestingTray::choose(const MenuItemId& id) {
  auto tray = built();
  if (!tray || !tray->on_menu_event) return false;
  tray->on_menu_event(app_, MenuEvent{id});
  return true;
}

}  // namespace quillo::framework::testing
