// Asks a window on the X display to close the way a window manager does when a person presses its
// close button: a WM_DELETE_WINDOW message, which the program may answer by asking first. The
// end-to-end tests' displays have no window manager to press.
//
// kv_close_window [title]: the shown top-level window of that title, or with no title the only
// shown top-level window that takes the message. Exits 0 once the message is sent.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct CloseDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

bool takes_delete(Display* d, Window w, Atom delete_window) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(d, w, &protocols, &count) == 0) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_window;
  XFree(protocols);
  return found;
}

std::string title_of(Display* d, Window w) {
  XTextProperty prop{};
  if (XGetWMName(d, w, &prop) == 0 || prop.value == nullptr) return {};
  std::string title(reinterpret_cast<const char*>(prop.value), prop.nitems);
  XFree(prop.value);
  return title;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::string> wanted = argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt;
  const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "kv_close_window: cannot open the display\n");
    return 2;
  }
  Display* d = display.get();
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 2;
  std::vector<Window> found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (!takes_delete(d, children[i], delete_window)) continue;
    if (wanted && title_of(d, children[i]) != *wanted) continue;
    found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  if (found.size() != 1) {
    std::fprintf(stderr, "kv_close_window: %zu windows match\n", found.size());
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = found[0];
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, found[0], False, NoEventMask, &event);
  XSync(d, False);
  return 0;
}
