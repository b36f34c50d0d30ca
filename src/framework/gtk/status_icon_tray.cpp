/*
 * Puts one icon with a menu in the desktop's tray and passes its clicks and menu choices to the
 * handlers of the TraySpec. build_tray fills an Icon, connects the GTK signals to it and stores it
 * in icon_ last, so a set icon_ means a complete tray and a second build fails until remove. The
 * signal handlers hold raw pointers into that Icon; they lock the weak app reference before
 * calling out, so events that come after the app has gone are dropped.
 */
#include "framework/gtk/status_icon_tray.h"

#include <gtk/gtk.h>

#include "framework/gtk/icon_pixbuf.h"

#include <vector>

namespace quillo::framework::gtk {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct StatusIconTray::Icon {
  std::weak_ptr<App> app;
  TraySpec spec;
  GtkStatusIcon* status_icon = nullptr;
  GtkWidget* menu = nullptr;
  // One per menu item, handed to its "activate" handler.
  std::vector<std::unique_ptr<std::pair<Icon*, MenuItemId>>> items;

  // The body runs before the members are destroyed, so the menu goes while the pairs in items that
  // its handlers point to still exist.
  ~Icon() {
    if (menu) gtk_widget_destroy(menu);
    if (status_icon) g_object_unref(status_icon);
  }

  void deliver(const TrayIconEvent& event) {
    if (auto owner = app.lock(); owner && spec.on_icon_event) spec.on_icon_event(*owner, event);
  }

  // GDK numbers the buttons 1 left, 2 middle, 3 right; a further button, such as 8, also comes out
  // as Left.
  static MouseButton button_of(guint button) {
    if (button == 2) return MouseButton::Middle;
    if (button == 3) return MouseButton::Right;
    return MouseButton::Left;
  }

  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    // GDK reports a double click as press, release, press, 2BUTTON_PRESS, release, so the handler
    // gets a second Click before the DoubleClick. A triple press matches neither case and is not
    // delivered.
    if (event->type == GDK_2BUTTON_PRESS) {
      self->deliver({TrayIconEvent::Kind::DoubleClick, button_of(event->button), ButtonState::Down});
    } else if (event->type == GDK_BUTTON_PRESS) {
      self->deliver({TrayIconEvent::Kind::Click, button_of(event->button), ButtonState::Down});
    }
    return TRUE;
  }

  static gboolean on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    MouseButton button = button_of(event->button);
    self->deliver({TrayIconEvent::Kind::Click, button, ButtonState::Up});
    // The menu opens on the release of either main button.
    if (button != MouseButton::Middle && self->menu)
      gtk_menu_popup(GTK_MENU(self->menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, event->button,
                     event->time);
    return TRUE;
  }

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<std::pair<Icon*, MenuItemId>*>(data);
    Icon* self = item->first;
    if (auto owner = self->app.lock(); owner && self->spec.on_menu_event)
      self->spec.on_menu_event(*owner, MenuEvent{item->second});
  }
};

StatusIconTray::StatusIconTray(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}

StatusIconTray::~StatusIconTray() = default;

void StatusIconTray::remove() { icon_.reset(); }

// The atomic counter gives menu-item-1, menu-item-2 and so on, so ids stay distinct even when
// items are made on several threads.
Result<MenuItem> StatusIconTray::create_menu_item(std::string text, bool enabled) {
  return MenuItem{"menu-item-" + std::to_string(next_item_++), std::move(text), enabled};
}

Result<Menu> StatusIconTray::create_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

Status StatusIconTray::build_tray(TraySpec spec) {
  return main_->call<void>([this, spec = std::move(spec)]() mutable -> Status {
    if (icon_) return err("the tray icon exists already");
    auto icon = std::make_unique<Icon>();
    icon->app = app_;
    icon->spec = std::move(spec);

    icon->menu = gtk_menu_new();
    g_object_ref_sink(icon->menu);
    for (const MenuItem& item : icon->spec.menu.items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      // Each pair has its own allocation: the vector may move its pointers as it grows, but the
      // address given to the signal stays valid.
      auto& data = icon->items.emplace_back(std::make_unique<std::pair<Icon*, MenuItemId>>(icon.get(), item.id));
      g_signal_connect(widget, "activate", G_CALLBACK(&Icon::on_activate), data.get());
      gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), widget);
      gtk_widget_show(widget);
    }

    if (GdkPixbuf* image = icon_pixbuf(icon->spec.icon)) {
      icon->status_icon = gtk_status_icon_new_from_pixbuf(image);
      g_object_unref(image);
    } else {
      // With no image the icon is made all the same, as the tooltip and the handlers below need an
      // object.
      icon->status_icon = gtk_status_icon_new();
    }
    gtk_status_icon_set_tooltip_text(icon->status_icon, icon->spec.tooltip.c_str());
    g_signal_connect(icon->status_icon, "button-press-event", G_CALLBACK(&Icon::on_press), icon.get());
    g_signal_connect(icon->status_icon, "button-release-event", G_CALLBACK(&Icon::on_release), icon.get());
    gtk_status_icon_set_visible(icon->status_icon, TRUE);
    icon_ = std::move(icon);
    return {};
  });
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace quillo::framework::gtk
