#pragma once
// The application menu as a GTK menu bar above a window's page, with the accelerators of its own
// items. Own items report their id; predefined items act on the window directly.
#include <functional>
#include <string>

#include "desktop/app/menus.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace korvel::desktop {

struct AppMenuActions {
  std::function<void(const std::string& id)> menu;  // an own item was chosen
  std::function<void()> quit;
};

// Puts the menu bar above `view` in `window` (the view is the window's only child). Gives false
// when an item or the bar could not be made; the window then stays as it was.
bool install_app_menu(GtkWidget* window, WebKitWebView* view, AppMenuActions actions);

}  // namespace korvel::desktop
