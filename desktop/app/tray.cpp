/*
 * Puts an icon with a popup menu into the desktop's tray through GtkStatusIcon and turns GTK
 * signals into calls of the three handlers. create() builds the menu, then the icon, and connects
 * the icon's signals last; on a failure the half-built tray is dropped and the destructor cleans
 * up what exists. The signal callbacks hold plain pointers to the GtkTray, so it must not go away
 * while they are connected. GTK marks the status icon calls as deprecated, hence the macros around
 * them.
 */
#include "desktop/app/tray.hpp"

#include <gtk/gtk.h>

namespace korvel::desktop {
namespace {

GdkPixbuf* pixbuf_of(const context::RgbaImage& image) {
  // g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the
  // image may go after this function. The caller owns the pixbuf. Rows have no padding: a width of
  // 22 gives 88 bytes a row.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

// What one menu item's callback needs: the tray to report to and the item's id. The signal
// connection owns it.
struct TrayItemRef {
  GtkTray* tray;
  std::string id;
};

std::unique_ptr<GtkTray> GtkTray::create(const context::RgbaImage& icon, const std::string& title,
                                         const std::string& tooltip, TrayHandlers handlers) {
  // The signs are checked first, so the conversion to size_t cannot turn a negative width into a
  // huge one. A 32 by 32 icon must bring exactly 4096 bytes; with fewer, making the pixbuf would
  // read past the end.
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return nullptr;
  }
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<GtkTray> tray(new GtkTray());
  tray->handlers_ = std::move(handlers);

  // The menu first: its items report to the handlers by id.
  tray->menu_ = gtk_menu_new();
  // A new menu comes with a floating reference; sinking it makes the tray an owner, and the
  // destructor gives that reference back.
  g_object_ref_sink(tray->menu_);
  for (const MenuItem& item : tray_menu()) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::Own:
        widget = gtk_menu_item_new_with_label(item.label.c_str());
        // The connection carries a function that deletes the TrayItemRef when the closure ends,
        // which happens at the latest when the item is destroyed. The plus sign turns the lambda
        // into the function pointer that G_CALLBACK needs.
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
              auto* ref = static_cast<TrayItemRef*>(data);
              if (ref->tray->handlers_.menu) ref->tray->handlers_.menu(ref->id);
            }),
            new TrayItemRef{tray.get(), item.id},
            [](gpointer data, GClosure*) { delete static_cast<TrayItemRef*>(data); },
            GConnectFlags(0));
        break;
      case MenuItem::Kind::Predefined:
        widget = gtk_menu_item_new_with_label(predefined_label(item).c_str());
        // Quit alone among the predefined items is connected here.
        if (item.action == Predefined::Quit) {
          g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             auto* t = static_cast<GtkTray*>(self);
                             if (t->handlers_.quit) t->handlers_.quit();
                           }),
                           tray.get());
        }
        break;
    }
    // Covers a kind that no case handles as well as a widget GTK did not make.
    if (widget == nullptr) return nullptr;
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
  }
  // Menu items start hidden; this shows them without popping the menu up.
  gtk_widget_show_all(tray->menu_);

  GdkPixbuf* pixbuf = pixbuf_of(icon);
  if (pixbuf == nullptr) return nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  tray->icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
  // The icon holds its own reference to the pixbuf.
  g_object_unref(pixbuf);
  if (tray->icon_ == nullptr) return nullptr;
  gtk_status_icon_set_name(tray->icon_, "main");
  gtk_status_icon_set_title(tray->icon_, title.c_str());
  gtk_status_icon_set_tooltip_text(tray->icon_, tooltip.c_str());

  // Pointer events go to the icon handler; returning FALSE keeps the icon's own handling, which
  // pops the menu up on a right click only (a left click merely "activates", which nobody hears).
  g_signal_connect(tray->icon_, "button-press-event",
                   G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer self) -> gboolean {
                     auto* t = static_cast<GtkTray*>(self);
                     const auto kind =
                         event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Press;
                     // GDK reports a double click as press, release, press, double press, release,
                     // so the handler sees two Press events before DoubleClick. A triple press is
                     // left out here, although kind would call it Press.
                     if (t->handlers_.icon && (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)) {
                       t->handlers_.icon(TrayIconEvent{kind, static_cast<int>(event->button)});
                     }
                     return FALSE;
                   }),
                   tray.get());
  g_signal_connect(tray->icon_, "button-release-event",
                   G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer self) -> gboolean {
                     auto* t = static_cast<GtkTray*>(self);
                     if (t->handlers_.icon) {
                       t->handlers_.icon(TrayIconEvent{TrayIconEvent::Kind::Release, static_cast<int>(event->button)});
                     }
                     return FALSE;
                   }),
                   tray.get());
  g_signal_connect(tray->icon_, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon* status_icon, guint button, guint time, gpointer self) {
                     auto* t = static_cast<GtkTray*>(self);
                     // The position function receives the status icon as its data and places the
                     // menu beside it.
                     gtk_menu_popup(GTK_MENU(t->menu_), nullptr, nullptr, gtk_status_icon_position_menu, status_icon,
                                    button, time);
                   }),
                   tray.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return tray;
}

GtkTray::~GtkTray() {
  // Null when create() gave up early. The handlers are disconnected before the reference is
  // dropped, because another holder could keep the icon alive and its signals would then reach a
  // deleted tray.
  if (icon_ != nullptr) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }
  if (menu_ != nullptr) {
    // Destroying the menu takes its items along, and with them their connections and TrayItemRefs.
    // The unref then returns the reference sunk in create().
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void GtkTray::set_visible(bool visible) {
  if (icon_ == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(icon_, visible ? TRUE : FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool GtkTray::visible() const {
  if (icon_ == nullptr) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_status_icon_get_visible(icon_) != FALSE;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool GtkTray::shown() const {
  // Visibility is only the program's wish; being embedded tells whether a tray took the icon.
  if (!visible()) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_status_icon_is_embedded(icon_) != FALSE;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace korvel::desktop
