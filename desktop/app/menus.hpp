#pragma once
// The application menu and the tray menu as data, and their handlers. The GTK side (menus_gtk,
// tray) turns the tables into widgets and calls the handlers on the main thread; the handlers
// only talk to the page through events and to the windows through WindowHost, so they run in
// tests without a display.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/lifecycle.hpp"
#include "desktop/context/context.hpp"
#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

// The window system's standard actions that menus may carry.
enum class Predefined {
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  CloseWindow,
  Minimize,
  Maximize,
  Fullscreen,
  Quit,
};

struct MenuItem {
  enum class Kind { Own, Predefined, Separator };
  Kind kind = Kind::Separator;
  std::string id;           // own items: the id the menu event carries
  std::string label;        // own items, or a predefined item's label when it differs from its default
  std::string accelerator;  // own items: "CmdOrCtrl+Shift+O" style, empty for none
  Predefined action = Predefined::Quit;
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// The application menu: Korvel, File, Edit, View and Window, in this order.
const std::vector<Submenu>& app_menu();
// The tray's menu: Show Korvel, New Note, a separator and Quit Korvel.
const std::vector<MenuItem>& tray_menu();

// A predefined item's label: its own when given, else the window system's standard one.
std::string predefined_label(const MenuItem& item);
// The key shown beside a predefined item (GTK syntax, "<Control>c"), empty for none. The page
// handles these keys itself; the menu only shows them.
std::string predefined_shortcut(Predefined action);

// "CmdOrCtrl+Shift+O" in GTK's accelerator syntax ("<Control><Shift>o"); nothing when it cannot
// be read (the item then has no accelerator).
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

// The about window: label "about", the about page, 420 x 580, centred, fixed size.
context::WindowConfig about_window_config();

// The tray icon's pointer events.
struct TrayIconEvent {
  enum class Kind { Press, Release, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Release;
  int button = 1;  // 1 left, 2 middle, 3 right
};

// Handlers, main thread. Failures are ignored: nothing here reports an error.
// "about" opens (or shows and focuses) the about window; every other id goes to the page as
// korvel://menu.
void on_app_menu_event(const App& app, WindowHost& windows, const std::string& id);
// "tray-show" focuses the main window; "tray-new-note" also sends korvel://menu "new-note".
void on_tray_menu_event(const App& app, WindowHost& windows, const std::string& id);
// A left-button release focuses the main window; everything else is ignored.
void on_tray_icon_event(const App& app, WindowHost& windows, TrayIconEvent event);
// Every menu event goes to the application-menu handler, then to the tray-menu handler.
void dispatch_menu_event(const App& app, WindowHost& windows, const std::string& id);

// Unminimizes, shows and focuses the window "main"; each step is tried whatever the last gave.
void focus_main_window(WindowHost& windows);

}  // namespace korvel::desktop
