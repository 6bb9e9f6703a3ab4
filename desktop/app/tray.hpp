#pragma once
// The tray icon "main" on GTK: the program's icon with its tooltip and the tray menu. A left click
// (at its release) never opens the menu; a right click does. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "desktop/app/menus.hpp"
#include "desktop/context/context.hpp"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace korvel::desktop {

struct TrayHandlers {
  std::function<void(const std::string& id)> menu;  // an own item of the tray menu was chosen
  std::function<void(TrayIconEvent event)> icon;    // a pointer event on the icon
  std::function<void()> quit;                       // the predefined Quit item
};

class GtkTray {
 public:
  // Nothing when the icon or its menu cannot be made.
  static std::unique_ptr<GtkTray> create(const context::RgbaImage& icon, const std::string& title,
                                         const std::string& tooltip, TrayHandlers handlers);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // Hiding keeps the menu and the handlers; showing again brings both back.
  void set_visible(bool visible);
  bool visible() const;
  // Visible and held by a tray of the desktop (the icon is embedded in one); false where the
  // desktop shows no tray.
  bool shown() const;
  // The right-click menu (for checks of its contents).
  GtkWidget* menu() const { return menu_; }

 private:
  GtkTray() = default;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  TrayHandlers handlers_;
};

}  // namespace korvel::desktop
