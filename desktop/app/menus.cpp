#include "desktop/app/menus.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

#include "common/ascii.hpp"

namespace korvel::desktop {
namespace {

// The same label that on_main_window_event compares with; the two must stay equal.
constexpr const char* kMainWindow = "main";
// Serves as both the window's label and the id of its menu item, so on_app_menu_event compares ids
// with it.
constexpr const char* kAboutWindow = "about";

MenuItem own(std::string id, std::string label, std::string accelerator = {}) {
  MenuItem item;
  item.kind = MenuItem::Kind::Own;
  item.id = std::move(id);
  item.label = std::move(label);
  item.accelerator = std::move(accelerator);
  return item;
}

// An empty label leaves the wording to predefined_label.
MenuItem predefined(Predefined action, std::string label = {}) {
  MenuItem item;
  item.kind = MenuItem::Kind::Predefined;
  item.action = action;
  item.label = std::move(label);
  return item;
}

// Relies on a default-constructed MenuItem being a separator, so changing the defaults of that
// type changes this.
MenuItem separator() { return MenuItem{}; }

// The payload is JSON, so the id settings is sent as "settings" with its quotes.
void send_menu(const App& app, const std::string& id) {
  try {
    app.emit("korvel://menu", nlohmann::json(id).dump());
  } catch (...) {
    // An event that cannot be sent is dropped; the menu keeps working.
  }
}

}  // namespace

// Built on the first call and kept until exit, so the reference stays valid. The ids of own items,
// apart from about, reach the page unchanged, so renaming one here also changes what the page
// receives.
const std::vector<Submenu>& app_menu() {
  static const std::vector<Submenu> menu = {
      {"Korvel",
       {own("about", "About Korvel"), separator(), own("check-updates", "Check for Updates\u2026"), separator(),
        own("settings", "Settings\u2026", "CmdOrCtrl+,"), own("install-cli", "Install Command Line Tool\u2026"),
        // Hide, Hide Others and Show All have no standard action on Linux desktops: left out.
        separator(), predefined(Predefined::Quit)}},
      {"File",
       {own("new-note", "New Note", "CmdOrCtrl+N"), own("daily-note", "Today's Daily Note"), separator(),
        own("open-vault", "Open Folder as Vault\u2026", "CmdOrCtrl+Shift+O"), own("import", "Import Notes\u2026"),
        separator(), predefined(Predefined::CloseWindow)}},
      {"Edit",
       {predefined(Predefined::Undo), predefined(Predefined::Redo), separator(), predefined(Predefined::Cut),
        predefined(Predefined::Copy), predefined(Predefined::Paste), predefined(Predefined::SelectAll), separator(),
        own("search", "Search in Vault", "CmdOrCtrl+Shift+F")}},
      {"View",
       {own("command-palette", "Command Palette", "CmdOrCtrl+P"), own("quick-switcher", "Quick Switcher", "CmdOrCtrl+O"),
        own("graph-view", "Graph View"), separator(), predefined(Predefined::Fullscreen)}},
      {"Window", {predefined(Predefined::Minimize), predefined(Predefined::Maximize)}},
  };
  return menu;
}

// The tray- prefix keeps these ids apart from those of the application menu, which matters because
// dispatch_menu_event shows each id to both handlers.
const std::vector<MenuItem>& tray_menu() {
  static const std::vector<MenuItem> menu = {
      own("tray-show", "Show Korvel"),
      own("tray-new-note", "New Note"),
      separator(),
      predefined(Predefined::Quit, "Quit Korvel"),
  };
  return menu;
}

// The item's own label wins: the tray's item reads "Quit Korvel", the one in the application menu
// "Quit". The switch has no default, so compilers can warn when a new action has no text.
std::string predefined_label(const MenuItem& item) {
  if (!item.label.empty()) return item.label;
  switch (item.action) {
    case Predefined::Undo: return "Undo";
    case Predefined::Redo: return "Redo";
    case Predefined::Cut: return "Cut";
    case Predefined::Copy: return "Copy";
    case Predefined::Paste: return "Paste";
    case Predefined::SelectAll: return "Select All";
    case Predefined::CloseWindow: return "Close Window";
    case Predefined::Minimize: return "Minimize";
    case Predefined::Maximize: return "Maximize";
    case Predefined::Fullscreen: return "Toggle Full Screen";
    case Predefined::Quit: return "Quit";
  }
  return {};
}

// These are already in GTK's syntax and need no translation. Actions not listed, such as Quit,
// give an empty string.
std::string predefined_shortcut(Predefined action) {
  switch (action) {
    case Predefined::Undo: return "<Control>z";
    case Predefined::Redo: return "<Control><Shift>z";
    case Predefined::Cut: return "<Control>x";
    case Predefined::Copy: return "<Control>c";
    case Predefined::Paste: return "<Control>v";
    case Predefined::SelectAll: return "<Control>a";
    default: return {};
  }
}

// Splits at "+", takes the last part as the key and the parts before it as modifiers, in any
// letter case. "CmdOrCtrl+Shift+O" gives "<Control><Shift>o" and "CmdOrCtrl+," gives
// "<Control>comma". An unknown part makes the whole text nullopt rather than a shortcut with
// something left out.
std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
  if (accelerator.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    // The key itself may be "+" ("CmdOrCtrl++"): a trailing empty part after a "+" is that key.
    const std::size_t plus = accelerator.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(accelerator.substr(start));
      break;
    }
    // In "CmdOrCtrl++" the first "+" is at 9, so start becomes 10; the next is at 10 too and ends
    // the text, hence the key is "+".
    if (plus == start && plus + 1 == accelerator.size()) {
      parts.push_back(accelerator.substr(start));
      break;
    }
    parts.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  // "Ctrl+" ends up here: its last part is empty, so there is no key.
  if (parts.empty() || parts.back().empty()) return std::nullopt;

  std::string modifiers;
  // Flags rather than text, so the output order is fixed however the modifiers were written, and
  // two spellings of one modifier, as in "Ctrl+Control+A", count as a repeat.
  bool control = false, shift = false, alt = false, super = false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = ascii::to_lower(parts[i]);
    bool* flag = nullptr;
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
      flag = &control;
    } else if (m == "shift") {
      flag = &shift;
    } else if (m == "alt" || m == "option") {
      flag = &alt;
    } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
      flag = &super;
    } else {
      // An empty part in the middle, as in "Ctrl++A", also lands here.
      return std::nullopt;
    }
    if (*flag) return std::nullopt;  // the same modifier twice is no accelerator
    *flag = true;
  }
  if (control) modifiers += "<Control>";
  if (shift) modifiers += "<Shift>";
  if (alt) modifiers += "<Alt>";
  if (super) modifiers += "<Super>";

  const std::string_view key = parts.back();
  std::string name;
  if (key.size() == 1) {
    // The character functions need a value in the unsigned char range; a negative char would be
    // undefined behaviour.
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) {
      name = static_cast<char>(std::tolower(c));
    } else {
      static const std::pair<char, const char*> punctuation[] = {
          {',', "comma"},     {'.', "period"},      {'/', "slash"},        {';', "semicolon"}, {'\'', "apostrophe"},
          {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"}, {'-', "minus"},     {'=', "equal"},
          {'`', "grave"},     {'+', "plus"},
      };
      for (const auto& [ch, keysym] : punctuation) {
        if (ch == key[0]) name = keysym;
      }
    }
  } else {
    const std::string k = ascii::to_lower(key);
    static const std::pair<const char*, const char*> named[] = {
        {"enter", "Return"},   {"return", "Return"}, {"tab", "Tab"},        {"space", "space"},
        {"escape", "Escape"},  {"esc", "Escape"},    {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"home", "Home"},      {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
        {"up", "Up"},          {"down", "Down"},     {"left", "Left"},      {"right", "Right"},
        {"insert", "Insert"},  {"plus", "plus"},
    };
    for (const auto& [word, keysym] : named) {
      if (k == word) name = keysym;
    }
    // Function keys: "F12" leaves the digits "12" and passes, while "F25" is out of range and
    // leaves the name empty.
    if (name.empty() && k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
      const std::string digits = k.substr(1);
      bool all_digits = !digits.empty();
      for (char c : digits) all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
      if (all_digits) {
        // At most two digits get here, so the conversion can neither throw nor overflow.
        const int n = std::stoi(digits);
        if (n >= 1 && n <= 24) name = "F" + digits;
      }
    }
  }
  // Reached with no name when the key is in none of the tables, for example "#".
  if (name.empty()) return std::nullopt;
  return modifiers + name;
}

// The label has to be kAboutWindow, or has_window would not find the window next time and a second
// one would be opened. As it is not "main", on_main_window_event leaves its closing to the
// default.
context::WindowConfig about_window_config() {
  context::WindowConfig config;
  config.label = kAboutWindow;
  config.url = "index.html#/about";
  config.title = "About Korvel";
  config.width = 420;
  config.height = 580;
  config.center = true;
  config.resizable = false;
  config.minimizable = false;
  config.maximizable = false;
  return config;
}

// Does nothing when the window is missing. Focus comes last, once the window is restored and
// visible, and a step that fails does not stop the next.
void focus_main_window(WindowHost& windows) {
  if (!windows.has_window(kMainWindow)) return;
  windows.unminimize_window(kMainWindow);
  windows.show_window(kMainWindow);
  windows.focus_window(kMainWindow);
}

// The about item is handled here and is not sent to the page; an open about window is raised
// instead of opened again. Other ids are passed on.
void on_app_menu_event(const App& app, WindowHost& windows, const std::string& id) {
  if (id == kAboutWindow) {
    if (windows.has_window(kAboutWindow)) {
      if (windows.show_window(kAboutWindow)) windows.focus_window(kAboutWindow);
    } else {
      windows.open_window(about_window_config());
    }
    return;
  }
  send_menu(app, id);
}

void on_tray_menu_event(const App& app, WindowHost& windows, const std::string& id) {
  if (id == "tray-new-note") {
    focus_main_window(windows);
    // Sends the id of the File menu's item, so the page sees the same event from both places.
    send_menu(app, "new-note");
  } else if (id == "tray-show") {
    focus_main_window(windows);
  }
}

void on_tray_icon_event(const App& /*app*/, WindowHost& windows, TrayIconEvent event) {
  // Acting on the release alone makes one click raise the window once, not on press and release
  // both.
  if (event.kind == TrayIconEvent::Kind::Release && event.button == 1) focus_main_window(windows);
}

// Both handlers run for each id. With "tray-new-note" the page is first sent that id by the
// application handler, then "new-note" by the tray handler; an id such as "settings" matches
// nothing in the second.
void dispatch_menu_event(const App& app, WindowHost& windows, const std::string& id) {
  on_app_menu_event(app, windows, id);
  on_tray_menu_event(app, windows, id);
}

}  // namespace korvel::desktop
