// What the start-up code hands the framework before the event loop runs.
#pragma once

#include <functional>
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
};

}  // namespace quillo::framework
