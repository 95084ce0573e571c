// Reaches the shell's top-level window from outside, as a window manager or a person would:
//   vexilor_x11_tool count <title>          prints how many mapped top-level windows carry the title
//   vexilor_x11_tool close <title>          asks each of them to close (WM_DELETE_WINDOW), like the close button
//   vexilor_x11_tool shot <title> <png>     saves a screenshot of the first one
//   vexilor_x11_tool size <title>           prints the first one's width and height, then the least the window
//                                           manager may make them ("0 0" without that hint)
//   vexilor_x11_tool click <title> <x> <y> <button> [ctrl|shift]...
//                                           clicks with a real pointer at (x, y) of the first one, keys held
//   vexilor_x11_tool type <title> <text>    gives the first one the keyboard and types the text on it, then
//                                           Return, as a person would fill in a native dialog

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// As UTF-8: GTK names a window in the text encoding X11 asks for, which is Latin-1 for a Polish title.
std::string title_of(Display* display, Window window) {
  XTextProperty property{};
  if (XGetWMName(display, window, &property) == 0 || property.value == nullptr) return {};
  char** list = nullptr;
  int count = 0;
  std::string title;
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0 && list != nullptr) {
    title = list[0];
  } else {
    title.assign(reinterpret_cast<const char*>(property.value), property.nitems);  // as X11 holds it
  }
  if (list != nullptr) XFreeStringList(list);
  XFree(property.value);
  return title;
}

std::vector<Window> windows_titled(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (title_of(display, children[i]) == title) found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

void ask_to_close(Display* display, Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The pointer moves there and the button goes down and up as the input devices would make it, so the window
// sees an ordinary click, modifiers included.
bool click(Display* display, Window window, int x, int y, unsigned int button, const std::vector<std::string>& keys) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  if (XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child) == 0) {
    return false;
  }
  std::vector<KeyCode> held;
  for (const auto& key : keys) {
    const KeySym sym = key == "ctrl" ? XK_Control_L : key == "shift" ? XK_Shift_L : NoSymbol;
    if (sym == NoSymbol) return false;
    held.push_back(XKeysymToKeycode(display, sym));
  }
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  for (KeyCode code : held) XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  return true;
}

void press(Display* display, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return;
  // A character on the key's second level (capitals, most punctuation) needs Shift held.
  const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
}

// Printable ASCII only: its characters are their own key symbols. At a person's pace: the first key may open
// a field (a file dialog's location field opens on "/") that takes the rest only once it is there.
bool type(Display* display, Window window, const std::string& text) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c < 0x20 || c > 0x7e) return false;
    press(display, static_cast<KeySym>(c));
    ::usleep(i == 0 ? 500000 : 40000);
  }
  ::usleep(300000);
  press(display, XK_Return);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s count|close|shot|size|click|type <title> [png | x y button [ctrl|shift]... | text]\n",
                 argv[0]);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  gdk_init(&argc, &argv);
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr) return 2;
  Display* display = gdk_x11_display_get_xdisplay(gdk_display);
  const std::string command = argv[1];
  const auto windows = windows_titled(display, argv[2]);
  if (command == "count") {
    std::printf("%zu\n", windows.size());
    return 0;
  }
  if (windows.empty()) return 1;
  if (command == "close") {
    for (Window window : windows) ask_to_close(display, window);
    return 0;
  }
  if (command == "shot" && argc == 4) {
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display, windows.front());
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign), gdk_window_get_height(foreign));
    const bool saved = shot != nullptr && gdk_pixbuf_save(shot, argv[3], "png", nullptr, nullptr);
    return saved ? 0 : 1;
  }
  if (command == "size") {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, windows.front(), &attributes) == 0) return 1;
    XSizeHints hints{};
    long supplied = 0;
    const bool has_minimum =
        XGetWMNormalHints(display, windows.front(), &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0;
    std::printf("%d %d %d %d\n", attributes.width, attributes.height, has_minimum ? hints.min_width : 0,
                has_minimum ? hints.min_height : 0);
    return 0;
  }
  if (command == "type" && argc == 4) return type(display, windows.front(), argv[3]) ? 0 : 2;
  if (command == "click" && argc >= 6) {
    const std::vector<std::string> keys(argv + 6, argv + argc);
    return click(display, windows.front(), std::atoi(argv[3]), std::atoi(argv[4]),
                 static_cast<unsigned int>(std::atoi(argv[5])), keys)
               ? 0
               : 2;
  }
  return 2;
}
