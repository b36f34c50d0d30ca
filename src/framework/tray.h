// The tray icon and its menu. Menu items get identifiers from the framework when they are made,
// unique within the run; a menu event names the chosen item by its identifier alone.
//
// Threads: everything here runs on the event-loop thread, handlers included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/result.h"

namespace quillo::framework {

class App;

using MenuItemId = std::string;

struct MenuItem {
  MenuItemId id;
  std::string text;
  bool enabled = true;
};

struct Menu {
  std::vector<MenuItem> items;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;  // clicks and double clicks
  ButtonState state = ButtonState::Up;     // clicks
};

struct MenuEvent {
  MenuItemId id;
};

using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;
using TrayIconEventHandler = std::function<void(App&, const TrayIconEvent&)>;

struct TraySpec {
  context::WindowIcon icon;
  Menu menu;
  std::string tooltip;
  MenuEventHandler on_menu_event;
  TrayIconEventHandler on_icon_event;
};

class TrayService {
 public:
  virtual ~TrayService() = default;

  virtual Result<MenuItem> create_menu_item(std::string text, bool enabled) = 0;
  virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
  // The framework keeps the icon until the process ends. The menu opens when either mouse
  // button is released over the icon; a left-button release also reaches the icon handler.
  // Without a tray host on the desktop the icon exists unseen, which is no failure.
  virtual Status build_tray(TraySpec spec) = 0;
};

}  // namespace quillo::framework
