#include "framework/testing/testing_hotkeys.h"

#include <algorithm>
#include <thread>

namespace quillo::framework::testing {

Status TestingHotkeys::register_binding(const ShortcutBinding& binding, HotkeyHandler handler) {
  std::lock_guard lock(mutex_);
  calls_.push_back("register " + shortcuts::binding_name(binding));
  if (!installed_) return err(kHotkeyServiceMissing);
  if (std::ranges::count(held_elsewhere_, binding)) return err(hotkey_held_elsewhere(binding));
  for (const auto& [registered, _] : registrations_)
    if (registered == binding) return err(hotkey_already_registered(binding));
  registrations_.emplace_back(binding, std::move(handler));
  return {};
}

Status TestingHotkeys::unregister_binding(const ShortcutBinding& binding) {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister " + shortcuts::binding_name(binding));
  if (!installed_) return err(kHotkeyServiceMissing);
  auto found = std::ranges::find(registrations_, binding, &std::pair<ShortcutBinding, HotkeyHandler>::first);
  if (found == registrations_.end()) return err(hotkey_not_registered(binding));
  registrations_.erase(found);
  return {};
}

void TestingHotkeys::set_installed(bool installed) {
  std::lock_guard lock(mutex_);
  installed_ = installed;
}

void TestingHotkeys::hold_elsewhere(const ShortcutBinding& binding) {
  std::lock_guard lock(mutex_);
  held_elsewhere_.push_back(binding);
}

bool TestingHotkeys::is_registered(const ShortcutBinding& binding) const {
  std::lock_guard lock(mutex_);
  return std::ranges::count(registrations_, binding, &std::pair<ShortcutBinding, HotkeyHandler>::first) > 0;
}

std::vector<ShortcutBinding> TestingHotkeys::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<ShortcutBinding> bindings;
  for (const auto& [binding, _] : registrations_) bindings.push_back(binding);
  return bindings;
}

std::vector<std::string> TestingHotkeys::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestingHotkeys::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

bool TestingHotkeys::deliver(const ShortcutBinding& binding, KeyState state) {
  HotkeyHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = std::ranges::find(registrations_, binding, &std::pair<ShortcutBinding, HotkeyHandler>::first);
    if (found == registrations_.end()) return false;
    handler = found->second;
  }
  if (state == KeyState::Pressed) {
    handler(app_, binding, state);
  } else {
    std::thread([&] { handler(app_, binding, state); }).join();
  }
  return true;
}

bool TestingHotkeys::press(const ShortcutBinding& binding) { return deliver(binding, KeyState::Pressed); }
bool TestingHotkeys::release(const ShortcutBinding& binding) { return deliver(binding, KeyState::Released); }

}  // namespace quillo::framework::testing
