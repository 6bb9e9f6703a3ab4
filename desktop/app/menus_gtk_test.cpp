// The menus, the tray and the about window on the real GTK shell (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/app/gtk_shell.hpp"
#include "desktop/app/menus.hpp"
#include "desktop/app/menus_gtk.hpp"
#include "desktop/app/tray.hpp"
#include "desktop/src/lib/command_table.hpp"
#include "desktop/testing/app.hpp"
#include "testsupport/main_loop.hpp"
#include "testsupport/temp_dir.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>
#undef None
#undef Bool
#undef Status

namespace korvel::desktop {
namespace {

// Built on first use and then shared by the tests, since each fixture makes a new GtkShell from
// the same context.
const context::AppContext& app_context() {
  static const context::AppContext context = context::build_app_context(command_names());
  return context;
}

// Only the list is freed: the widgets in it still belong to the container. The order is the one
// the items were added in, which the tests compare against.
std::vector<GtkWidget*> children(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// Separators are caught first because they are menu items as well and would otherwise read as an
// item with an empty label.
std::string label_of(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "---";
  const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return label != nullptr ? label : "";
}

// Searches depth first and returns the first exact match, or null. Given the bar, it looks into
// each top-level item's submenu before moving to the next, so "New Note" is found below "File".
GtkWidget* find_item(GtkWidget* menu, const std::string& label) {
  for (GtkWidget* item : children(menu)) {
    if (label_of(item) == label) return item;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      if (GtkWidget* found = find_item(sub, label)) return found;
    }
  }
  return nullptr;
}

// The system tray of a desktop panel on the test's own display (the freedesktop system-tray
// protocol over XEmbed): it owns the screen's tray selection and docks every icon that asks.
class FakeSystemTray {
 public:
  // The order matters: the window must be realized before it can own the selection, and both the
  // ownership and the filter must be in place before the announcement, because icons answer it
  // with dock requests to this window.
  FakeSystemTray() {
    GdkDisplay* display = gdk_display_get_default();
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const int screen = gdk_x11_screen_get_screen_number(gdk_screen_get_default());
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    opcode_ = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
    // An invisible widget is enough, as the window only has to own the selection and receive
    // messages.
    manager_ = gtk_invisible_new();
    gtk_widget_realize(manager_);
    GdkWindow* window = gtk_widget_get_window(manager_);
    // The selection is claimed with a real server time, and the announcement carries the same
    // value, so both describe one moment of ownership.
    const guint32 time = gdk_x11_get_server_time(window);
    gdk_selection_owner_set_for_display(display, window, gdk_atom_intern(selection.c_str(), FALSE), time, TRUE);
    gdk_window_add_filter(window, &FakeSystemTray::filter, this);
    // Icons made before the tray learn of it from this announcement on the root window.
    XClientMessageEvent announce{};
    announce.type = ClientMessage;
    announce.window = DefaultRootWindow(x);
    announce.message_type = XInternAtom(x, "MANAGER", False);
    announce.format = 32;
    // The three values a MANAGER message carries: the time of the claim, the selection's atom and
    // the window that owns it. An icon reads the last to know where to send its dock request.
    announce.data.l[0] = time;
    announce.data.l[1] = static_cast<long>(XInternAtom(x, selection.c_str(), False));
    announce.data.l[2] = static_cast<long>(GDK_WINDOW_XID(window));
    XSendEvent(x, DefaultRootWindow(x), False, StructureNotifyMask, reinterpret_cast<XEvent*>(&announce));
    // Without the flush the message could stay in Xlib's buffer, and waiting icons would not hear
    // of the tray yet.
    XFlush(x);
  }
  // The filter goes first because it holds a pointer to this object, and the manager's window must
  // still exist for that call.
  ~FakeSystemTray() {
    gdk_window_remove_filter(gtk_widget_get_window(manager_), &FakeSystemTray::filter, this);
    for (GtkWidget* panel : panels_) gtk_widget_destroy(panel);
    gtk_widget_destroy(manager_);
  }
  FakeSystemTray(const FakeSystemTray&) = delete;
  FakeSystemTray& operator=(const FakeSystemTray&) = delete;

 private:
  // Sees the raw X events of the manager's window before GDK handles them. A dock request has
  // opcode 0 in l[1] and the icon's window id in l[2]; it is consumed here, and everything else
  // passes on to GDK.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self) {
    auto* tray = static_cast<FakeSystemTray*>(self);
    const XEvent* event = static_cast<const XEvent*>(native);
    constexpr long kRequestDock = 0;
    if (event->type != ClientMessage || event->xclient.message_type != tray->opcode_ ||
        event->xclient.data.l[1] != kRequestDock) {
      return GDK_FILTER_CONTINUE;
    }
    GtkWidget* panel = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget* socket = gtk_socket_new();
    // An icon that leaves the tray leaves its place empty; the panel goes with the tray.
    g_signal_connect(socket, "plug-removed", G_CALLBACK(+[](GtkSocket*, gpointer) -> gboolean { return TRUE; }), nullptr);
    gtk_container_add(GTK_CONTAINER(panel), socket);
    gtk_widget_show_all(panel);
    // A socket can take a foreign window only once it sits in a toplevel, so the panel is built
    // and shown before this call.
    gtk_socket_add_id(GTK_SOCKET(socket), static_cast<Window>(event->xclient.data.l[2]));
    tray->panels_.push_back(panel);
    return GDK_FILTER_REMOVE;
  }

  Atom opcode_ = 0;
  GtkWidget* manager_ = nullptr;
  // One popup per docked icon, kept so that the destructor can destroy them.
  std::vector<GtkWidget*> panels_;
};

// Runs the handlers against a real GtkShell while their page events go to the separate TestApp. A
// test can therefore look at true GTK windows through `shell` and at what the page would have been
// told through `t.shell`.
class GtkMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_unique<GtkShell>(app_context(), GtkShell::Options{});
    // The command and window-event callbacks are stubs that answer false, as these tests exercise
    // neither.
    shell->init([](CommandCall, std::function<void(Reply)>) { return false; },
                [](const std::string&, WindowEvent) { return false; });
    shell->create_configured_windows();
    ASSERT_NE(shell->window_widget("main"), nullptr);
  }
  void TearDown() override {
    // Destroying the windows leaves work queued in the main loop. It is drained here, while the
    // shell still exists, so that it does not run into the next test.
    for (const auto& label : shell->window_labels()) gtk_widget_destroy(shell->window_widget(label));
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  testing::TestApp t;
  std::unique_ptr<GtkShell> shell;
  std::vector<std::string> chosen;
};

TEST_F(GtkMenus, TheMenuBarSitsAboveThePageAndReportsItsItems) {
  GtkWidget* window = shell->window_widget("main");
  // The view is fetched before the bar is installed; the same widget must turn up later as the
  // second child of the box.
  WebKitWebView* view = shell->web_view("main");
  int quits = 0;
  AppMenuActions actions;
  actions.menu = [&](const std::string& id) { chosen.push_back(id); };
  actions.quit = [&] { ++quits; };
  ASSERT_TRUE(install_app_menu(window, view, actions));

  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  ASSERT_TRUE(GTK_IS_BOX(box));
  const auto parts = children(box);
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(GTK_IS_MENU_BAR(parts[0]));
  EXPECT_EQ(parts[1], GTK_WIDGET(view));
  std::vector<std::string> tops;
  for (GtkWidget* item : children(parts[0])) tops.push_back(label_of(item));
  EXPECT_EQ(tops, (std::vector<std::string>{"Korvel", "File", "Edit", "View", "Window"}));

  GtkWidget* new_note = find_item(parts[0], "New Note");
  ASSERT_NE(new_note, nullptr);
  // Activating an item emits the signal a click would, so no menu has to be opened on the display.
  gtk_menu_item_activate(GTK_MENU_ITEM(new_note));
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(parts[0], "Today's Daily Note")));
  // The keys reach the items through the window's accelerators.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_comma, GDK_CONTROL_MASK));
  // Ctrl+Shift+O and Ctrl+O differ only in Shift and must reach different items: "open-vault" here
  // and "quick-switcher" on the next line.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_o, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_o, GDK_CONTROL_MASK));
  // Editing keys stay with the page.
  EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_c, GDK_CONTROL_MASK));
  // Two activations and three keys give five ids, in the order they were triggered. Ctrl+C adds
  // none.
  EXPECT_EQ(chosen, (std::vector<std::string>{"new-note", "daily-note", "settings", "open-vault", "quick-switcher"}));

  // Quit is a predefined item, so it calls the quit action and leaves `chosen` alone.
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(parts[0], "Quit")));
  EXPECT_EQ(quits, 1);

  // A second menu bar is refused: the page is no longer the window's only child.
  EXPECT_FALSE(install_app_menu(window, view, actions));
}

TEST_F(GtkMenus, AboutOpensOneFixedSizeWindowOnTheAboutPage) {
  dispatch_menu_event(t.app, *shell, "about");
  ASSERT_TRUE(shell->has_window("about"));
  GtkWidget* about = shell->window_widget("about");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(about)), "About Korvel");
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(about)));
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(about), &width, &height);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 580);
  EXPECT_STREQ(webkit_web_view_get_uri(shell->web_view("about")), "korvel-app://localhost/index.html#/about");

  // Hiding keeps the window, so the second choice must show the same widget again instead of
  // making another.
  gtk_widget_hide(about);
  dispatch_menu_event(t.app, *shell, "about");
  EXPECT_EQ(shell->window_widget("about"), about);
  EXPECT_TRUE(gtk_widget_get_visible(about));
  // "about" is handled by opening a window and is not passed on to the page.
  EXPECT_TRUE(t.shell->events().empty());

  // Closed, it is made again on the next choice.
  gtk_widget_destroy(about);
  // The shell must forget a destroyed window at once: the main loop does not run between these
  // lines.
  EXPECT_FALSE(shell->has_window("about"));
  dispatch_menu_event(t.app, *shell, "about");
  EXPECT_TRUE(shell->has_window("about"));
}

// The menu goes on every window: the about window, made later, has the bar and the keys too, its
// window items act on it, and its page keeps its fixed size below the bar.
TEST_F(GtkMenus, EveryWindowHasTheMenuAndItsKeys) {
  AppMenuActions actions;
  actions.menu = [&](const std::string& id) { chosen.push_back(id); };
  // The main window already exists when the installer is set, while the about window is made
  // afterwards. The loop below checks that both got a bar.
  ASSERT_TRUE(shell->set_window_menu([actions](GtkWidget* window, WebKitWebView* view) {
    return install_app_menu(window, view, actions);
  }));
  dispatch_menu_event(t.app, *shell, "about");
  ASSERT_TRUE(shell->has_window("about"));
  for (const std::string label : {"main", "about"}) {
    SCOPED_TRACE(label);
    GtkWidget* window = shell->window_widget(label);
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    ASSERT_TRUE(GTK_IS_BOX(box));
    const auto parts = children(box);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(GTK_IS_MENU_BAR(parts[0]));
    EXPECT_EQ(parts[1], GTK_WIDGET(shell->web_view(label)));
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_comma, GDK_CONTROL_MASK));
  }
  // The comma key was sent once to each window, so "settings" appears twice.
  EXPECT_EQ(chosen, (std::vector<std::string>{"settings", "settings"}));

  GtkWidget* about = shell->window_widget("about");
  // Sizes are assigned while the main loop runs, so the check polls. It measures the page and not
  // the window, which is taller by the bar.
  EXPECT_TRUE(testsupport::main_loop_until([&] {
    GtkAllocation page{};
    gtk_widget_get_allocation(GTK_WIDGET(shell->web_view("about")), &page);
    return page.width == 420 && page.height == 580;
  })) << "the about page keeps 420 x 580 below the bar";
  // Close Window in the about window's own menu closes that window only.
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(children(gtk_bin_get_child(GTK_BIN(about)))[0], "Close Window")));
  // The close request is delivered from the main loop, so the window is still there right after
  // the activation.
  EXPECT_TRUE(testsupport::main_loop_until([&] { return !shell->has_window("about"); }));
  EXPECT_TRUE(shell->has_window("main"));
}

TEST_F(GtkMenus, TheTrayMenuReportsItsItemsAndTheIconHidesAndShows) {
  // Checked first because the icon is dereferenced below.
  ASSERT_TRUE(app_context().default_window_icon.has_value());
  int quits = 0;
  TrayHandlers handlers;
  handlers.menu = [&](const std::string& id) { chosen.push_back(id); };
  handlers.quit = [&] { ++quits; };
  ASSERT_TRUE(shell->create_tray(*app_context().default_window_icon, "Korvel", handlers));
  const GtkTray* tray = shell->tray();
  ASSERT_NE(tray, nullptr);

  std::vector<std::string> labels;
  for (GtkWidget* item : children(tray->menu())) labels.push_back(label_of(item));
  EXPECT_EQ(labels, (std::vector<std::string>{"Show Korvel", "New Note", "---", "Quit Korvel"}));
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(tray->menu(), "New Note")));
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(tray->menu(), "Show Korvel")));
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(tray->menu(), "Quit Korvel")));
  // The ids follow the order of activation. Quit Korvel is missing from them because it goes to
  // the quit handler.
  EXPECT_EQ(chosen, (std::vector<std::string>{"tray-new-note", "tray-show"}));
  EXPECT_EQ(quits, 1);

  // This switches the icon's own visible state, which does not depend on a desktop tray being
  // present.
  shell->set_tray_visible(false);
  EXPECT_FALSE(tray->visible());
  shell->set_tray_visible(true);
  EXPECT_TRUE(tray->visible());
}

// Whether closing the window may leave the program running: only while a tray of the desktop
// holds the icon. A bare display has no tray; one appearing takes the icon in.
TEST_F(GtkMenus, TheTrayIconCountsAsShownOnlyWhileADesktopTrayHoldsIt) {
  ASSERT_TRUE(shell->create_tray(*app_context().default_window_icon, "Korvel", TrayHandlers{}));
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  // The two questions differ: visible() says the icon is meant to be seen, while tray_icon_shown()
  // says that a tray has taken it in.
  EXPECT_TRUE(shell->tray()->visible());
  EXPECT_FALSE(shell->tray_icon_shown()) << "no tray on a bare display";

  // Made after the icon on purpose, so the icon can learn of it only through the announcement.
  // Docking takes several messages, hence the wait.
  FakeSystemTray tray;
  EXPECT_TRUE(testsupport::main_loop_until([&] { return shell->tray_icon_shown(); })) << "the tray took the icon in";
}

TEST_F(GtkMenus, FocusingBringsAHiddenMainWindowBack) {
  GtkWidget* main = shell->window_widget("main");
  ASSERT_TRUE(shell->hide_window("main"));
  EXPECT_FALSE(gtk_widget_get_visible(main));
  focus_main_window(*shell);
  EXPECT_TRUE(gtk_widget_get_visible(main));
}

}  // namespace
}  // namespace korvel::desktop

// The folders are set before GTK starts and before the first test builds the context, so nothing
// reads the user's real ones earlier. `home` is declared first and outlives the test run.
int main(int argc, char** argv) {
  // The shell keeps web-view data under the user's folders: give this run folders of its own.
  const korvel::testsupport::TempDir home;
  const std::filesystem::path& root = home.path();
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
  // Keeps GTK from connecting to the accessibility bus, which a bare test display need not have.
  setenv("NO_AT_BRIDGE", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  // A missing display ends the run with 1, so it cannot pass for a successful run without tests.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
