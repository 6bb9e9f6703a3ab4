/*
 * Builds the menu bar from the app_menu() table, puts it above the page and routes each choice to
 * a callback, the web view or the window. install_app_menu makes one shared context per window and
 * passes it to make_item, which connects on_activate to each item that is not a separator. A click
 * and an own item's key both arrive at on_activate, which either reports the id or calls
 * run_predefined. The bar is finished before the window is touched, so a failed item leaves the
 * window unchanged.
 */
#include "desktop/app/menus_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace korvel::desktop {
namespace {

// Shared by the items of one window's bar. The window and view are borrowed pointers with no
// reference taken, so the items must not outlive them.
struct MenuContext {
  GtkWidget* window;
  WebKitWebView* view;
  AppMenuActions actions;
};

struct ItemData {
  std::shared_ptr<MenuContext> context;
  MenuItem item;
};

void run_predefined(MenuContext& c, Predefined action) {
  GtkWindow* window = GTK_WINDOW(c.window);
  switch (action) {
    case Predefined::Undo: webkit_web_view_execute_editing_command(c.view, WEBKIT_EDITING_COMMAND_UNDO); break;
    case Predefined::Redo: webkit_web_view_execute_editing_command(c.view, WEBKIT_EDITING_COMMAND_REDO); break;
    case Predefined::Cut: webkit_web_view_execute_editing_command(c.view, WEBKIT_EDITING_COMMAND_CUT); break;
    case Predefined::Copy: webkit_web_view_execute_editing_command(c.view, WEBKIT_EDITING_COMMAND_COPY); break;
    case Predefined::Paste: webkit_web_view_execute_editing_command(c.view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case Predefined::SelectAll:
      webkit_web_view_execute_editing_command(c.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Predefined::CloseWindow: gtk_window_close(window); break;  // goes through the close handling
    case Predefined::Minimize: gtk_window_iconify(window); break;
    case Predefined::Maximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case Predefined::Fullscreen: {
      GdkWindow* gdk = gtk_widget_get_window(c.window);
      // Before the widget is realized there is no GdkWindow, and the window then counts as not
      // full screen.
      const bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (full) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    }
    case Predefined::Quit:
      if (c.actions.quit) c.actions.quit();
      break;
  }
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  if (d->item.kind == MenuItem::Kind::Own) {
    if (d->context->actions.menu) d->context->actions.menu(d->item.id);
  } else if (d->item.kind == MenuItem::Kind::Predefined) {
    run_predefined(*d->context, d->item.action);
  }
}

GtkWidget* make_item(const std::shared_ptr<MenuContext>& context, const MenuItem& item, GtkAccelGroup* accels) {
  if (item.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
  const std::string label = item.kind == MenuItem::Kind::Own ? item.label : predefined_label(item);
  GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
  if (widget == nullptr) return nullptr;
  // Each item gets its own ItemData, which the closure's notifier deletes when the handler is
  // disconnected or the widget is destroyed.
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemData{context, item},
                        [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }, GConnectFlags(0));
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  if (item.kind == MenuItem::Kind::Own) {
    // An accelerator that cannot be read leaves the item without one.
    if (auto accel = gtk_accelerator(item.accelerator)) {
      gtk_accelerator_parse(accel->c_str(), &key, &mods);
      // The key emits "activate" too, so it runs the same handler as a click. A key of 0 means GTK
      // could not parse the text.
      if (key != 0) gtk_widget_add_accelerator(widget, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    }
  } else if (const std::string shortcut = predefined_shortcut(item.action); !shortcut.empty()) {
    // The page handles its editing keys itself; the menu only shows them.
    gtk_accelerator_parse(shortcut.c_str(), &key, &mods);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    // Setting the key on the label only draws it. No accelerator is registered, so the menu does
    // not take Ctrl+C from the page.
    if (key != 0 && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
  }
  return widget;
}

}  // namespace

bool install_app_menu(GtkWidget* window, WebKitWebView* view, AppMenuActions actions) {
  // A second call for the same window fails here, because the window's child is then the box and
  // no longer the view.
  if (window == nullptr || view == nullptr || gtk_bin_get_child(GTK_BIN(window)) != GTK_WIDGET(view)) return false;
  auto context = std::make_shared<MenuContext>(MenuContext{window, view, std::move(actions)});
  GtkAccelGroup* accels = gtk_accel_group_new();

  GtkWidget* bar = gtk_menu_bar_new();
  g_object_ref_sink(bar);
  bool ok = bar != nullptr;
  for (const Submenu& submenu : app_menu()) {
    if (!ok) break;
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accels);
    for (const MenuItem& item : submenu.items) {
      GtkWidget* widget = make_item(context, item, accels);
      if (widget == nullptr) {
        ok = false;
        break;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    // A submenu cut short by a failed item is still attached, so destroying the bar below frees it
    // as well.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  if (!ok) {
    gtk_widget_destroy(bar);
    g_object_unref(bar);
    g_object_unref(accels);
    return false;
  }

  // The page moves below the bar: the view is kept alive while it changes parent.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  if (!gtk_window_get_resizable(GTK_WINDOW(window))) {
    // A window of fixed size keeps its page at that size: the bar comes on top, as a menu bar
    // outside the page would, and the window grows by it.
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
    // GTK gives -1 for a default size that was not set, and such a window gets no request. With
    // 420 x 580 the page asks for exactly that, and the bar's height comes on top.
    if (width > 0 && height > 0) gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  }
  g_object_unref(view);
  // The box holds its own reference to the bar by now, and the window takes one to the accelerator
  // group below.
  g_object_unref(bar);
  gtk_window_add_accel_group(GTK_WINDOW(window), accels);
  g_object_unref(accels);
  gtk_widget_show_all(box);
  return true;
}

}  // namespace korvel::desktop
