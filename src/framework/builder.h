// What the start-up code hands the framework before the event loop runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework.h"

namespace quillo::framework {

enum class Service { FileAccess, Dialogs, Shell, SingleInstance, GlobalShortcuts };

class AppBuilder {
 public:
  AppBuilder& add_service(Service service) {
    services_.push_back(service);
    return *this;
  }
  AppBuilder& single_instance(SecondInstanceHandler handler) {
    on_second_instance_ = std::move(handler);
    return add_service(Service::SingleInstance);
  }
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    managed_.push_back([value](StateStore& store) { store.manage(value); });
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
  }
  AppBuilder& on_window_event(WindowEventHandler handler) {
    window_event_handlers_.push_back(std::move(handler));
    return *this;
  }
  AppBuilder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  // The bridge's permission check, consulted for every page call. Without one, pages of the
  // program's own origin may call everything and other pages nothing.
  AppBuilder& access_check(AccessCheck check) {
    access_check_ = std::move(check);
    return *this;
  }
  // Adds a framework operation under its key ("plugin:window|hide"); the backend's own event
  // operations cannot be replaced.
  AppBuilder& framework_operation(std::string key, FrameworkOperation operation) {
    framework_operations_[std::move(key)] = std::move(operation);
    return *this;
  }

  const std::vector<Service>& services() const { return services_; }
  bool has_service(Service service) const {
    for (Service s : services_)
      if (s == service) return true;
    return false;
  }
  const SecondInstanceHandler& second_instance_handler() const { return on_second_instance_; }
  const CommandHandler& command_handler() const { return command_handler_; }
  const std::vector<WindowEventHandler>& window_event_handlers() const { return window_event_handlers_; }
  const SetupHook& setup_hook() const { return setup_; }
  const AccessCheck& access_check() const { return access_check_; }
  const std::map<std::string, FrameworkOperation, std::less<>>& framework_operations() const {
    return framework_operations_;
  }
  void apply_managed_state(StateStore& store) const {
    for (const auto& add : managed_) add(store);
  }

 private:
  std::vector<Service> services_;
  SecondInstanceHandler on_second_instance_;
  std::vector<std::function<void(StateStore&)>> managed_;
  CommandHandler command_handler_;
  std::vector<WindowEventHandler> window_event_handlers_;
  SetupHook setup_;
  AccessCheck access_check_;
  std::map<std::string, FrameworkOperation, std::less<>> framework_operations_;
};

}  // namespace quillo::framework
