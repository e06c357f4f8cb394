// Stands in for a person at a real X server, for the end-to-end test of the program:
//   drag_helper drag <window title> <file>...   drags the files from a window of its own onto the
//                                                middle of the titled window, by real drag and drop
//   drag_helper key <window title> <key name>   waits for the titled window and presses the key there
//                                                ("Alt_L+d" holds Alt while d is pressed)
//   drag_helper close <window title>            asks the titled window to close, as its close box does
//   drag_helper wmclose <window title>          asks the window manager to close the titled window
//   drag_helper shot <png file>                 saves what the screen shows
//   drag_helper maximize <window title> 1|0     asks the window manager to maximise or restore it
//   drag_helper minimize <window title>         asks the window manager to minimise (iconify) it
//   drag_helper move <window title> <x> <y>     asks the window manager to move the window's frame there
//   drag_helper dragto <window title> <x> <y>   drags the window by its title bar, as a person does,
//                                                until its frame's top-left corner is there
//   drag_helper hints <window title> <file>     writes what the window asks of the window manager:
//                                                Motif functions and decorations (-1 without the
//                                                hint), minimum and maximum size (-1 without), and
//                                                1 or 0 for the maximise and minimise actions that
//                                                the window manager allows, and the position the
//                                                window asked for (-1 -1 without)
//   drag_helper wm                              waits until a window manager runs and frames
//                                                new windows
//   drag_helper watch <window title>            tells on descriptor 3 (a socket) what the titled
//                                                window shows, a line each time that changes, as the
//                                                X server's events come: client x y width height,
//                                                frame x y width height, 1 when maximised, and 1
//                                                while shown or 0 while iconified; or "gone";
//                                                "?" written to it asks for the state now, told
//                                                as "now <line>" once every earlier event is seen;
//                                                "s" the same once the window's program and the
//                                                window manager are done with what came before
// The pointer and keys go through the XTest extension. Exit 0 on success, 2 when the window did
// not appear in time, 1 for anything else. Every wait is bounded.
#include <poll.h>
#include <unistd.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// After Qt's headers: the X headers define names (Bool, Status, None) that Qt's use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

namespace {

struct Found {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

bool TitleIs(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  bool same = false;
  if (XFetchName(d, w, &name) && name) same = title == name;
  if (name) XFree(name);
  return same;
}

// The client's state as the window manager keeps it in WM_STATE (-1 without one).
long ClientState(Display* d, Window w) {
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long state = -1;
  if (XGetWindowProperty(d, w, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
          Success &&
      data && count >= 1)
    state = reinterpret_cast<const long*>(data)[0];
  if (data) XFree(data);
  return state;
}

// A viewable window with that title (or one the window manager keeps iconified, when `iconic`),
// searched depth first from the root.
bool FindIn(Display* d, Window w, const std::string& title, Found& out, bool iconic = false) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) &&
      (a.map_state == IsViewable || (iconic && ClientState(d, w) == IconicState)) && TitleIs(d, w, title)) {
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &out.x, &out.y, &child);
    out.window = w;
    out.width = a.width;
    out.height = a.height;
    return true;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) found = FindIn(d, children[i], title, out, iconic);
  if (children) XFree(children);
  return found;
}

// Windows come and go while they are looked at: a request about one that is gone is no failure.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Asks for the events that tell of a change anywhere in the tree below w: windows made, mapped,
// moved, reparented or renamed, and their window manager state.
void SelectTree(Display* d, Window w) {
  XSelectInput(d, w, SubstructureNotifyMask | PropertyChangeMask);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; ++i) SelectTree(d, children[i]);
  if (children) XFree(children);
}

// Takes every event the server sent; when there was none, waits for one until `end`. False when
// none came by then.
bool NextEvents(Display* d, std::chrono::steady_clock::time_point end) {
  while (!XPending(d)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) < 0) return false;
  }
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
  }
  return true;
}

// Waits for the titled window as the server's events tell of changes.
bool WaitFor(Display* d, const std::string& title, Found& out, bool iconic = false) {
  const XErrorHandler old = XSetErrorHandler(IgnoreXError);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  bool found = false;
  do {
    // Select first, look after: a change in between still wakes the wait.
    SelectTree(d, DefaultRootWindow(d));
    XSync(d, False);
    found = FindIn(d, DefaultRootWindow(d), title, out, iconic);
  } while (!found && NextEvents(d, end));
  XSetErrorHandler(old);
  return found;
}

void MoveTo(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
}

// Notes the drop target's word that it is done with the dragged data (XdndFinished): until then
// the source must stay to serve the data.
class FinishedWatch : public QAbstractNativeEventFilter {
 public:
  explicit FinishedWatch(Atom finished) : finished_(finished) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
        reinterpret_cast<const xcb_client_message_event_t*>(e)->type == finished_)
      seen = true;
    return false;
  }
  bool seen = false;

 private:
  Atom finished_;
};

FinishedWatch* g_finished = nullptr;

// The window the files are dragged from; the drag starts when the fake button press reaches it.
class Source : public QWidget {
 public:
  Source(std::vector<std::string> files, QPoint target) : files_(std::move(files)), target_(target) {
    setWindowTitle(QStringLiteral("Drag source"));
    setGeometry(820, 620, 120, 120);
  }
  int result = 1;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& f : files_) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    data->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The pointer travels to the target in steps while the drag runs, then lets go.
    Display* d = XOpenDisplay(nullptr);
    const QPoint from = mapToGlobal(rect().center());
    int step = 0;
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [=, this]() mutable {
      constexpr int kSteps = 20;
      if (step <= kSteps) {
        MoveTo(d, from.x() + (target_.x() - from.x()) * step / kSteps,
               from.y() + (target_.y() - from.y()) * step / kSteps);
      } else if (step == kSteps + 5) {
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        timer->stop();
      }
      ++step;
    });
    timer->start(50);
    const Qt::DropAction action =
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    std::printf("drop action %d\n", int(action));
    result = action == Qt::CopyAction ? 0 : 1;
    XCloseDisplay(d);
    // The target fetches the dropped data from this process after the drag has ended here: stay
    // to serve it until the target says it is done.
    auto* done = new QTimer(this);
    QObject::connect(done, &QTimer::timeout, qApp, [] {
      if (g_finished && g_finished->seen) QApplication::quit();
    });
    done->start(20);
  }

 private:
  std::vector<std::string> files_;
  QPoint target_;
};

int Drag(const std::string& title, const std::vector<std::string>& files) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Found target;
  if (!WaitFor(d, title, target)) return 2;
  int argc = 1;
  char name[] = "drag_helper";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  FinishedWatch finished(XInternAtom(d, "XdndFinished", False));
  g_finished = &finished;
  app.installNativeEventFilter(&finished);
  Source source(files, QPoint(target.x + target.width / 2, target.y + target.height / 2));
  source.show();
  // Once the source is on the screen, press the button over it.
  QTimer shown;
  QObject::connect(&shown, &QTimer::timeout, [&] {
    Found at;
    if (!source.isVisible() || !FindIn(d, DefaultRootWindow(d), "Drag source", at)) return;
    shown.stop();
    MoveTo(d, at.x + at.width / 2, at.y + at.height / 2);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
  });
  shown.start(20);
  // Nothing waits for ever; the bound leaves room for a loaded machine.
  QTimer::singleShot(50000, &app, [&] {
    std::fprintf(stderr, "the drag did not end\n");
    app.exit(1);
  });
  const int rc = app.exec();
  XCloseDisplay(d);
  return rc != 0 ? rc : source.result;
}

int Key(const std::string& title, const std::string& key) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Found w;
  if (!WaitFor(d, title, w)) return 2;
  // Keys go where the pointer is when nothing holds the focus.
  MoveTo(d, w.x + w.width / 2, w.y + w.height / 2);
  XSetInputFocus(d, w.window, RevertToPointerRoot, CurrentTime);
  // The key goes out once the window holds the focus.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == w.window) break;
    if (std::chrono::steady_clock::now() > end) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XSetInputFocus(d, w.window, RevertToPointerRoot, CurrentTime);
  }
  // "Alt_L+d": the keys before the last are held while the last is pressed.
  std::vector<KeyCode> codes;
  for (size_t at = 0; at <= key.size();) {
    const size_t plus = key.find('+', at);
    const std::string name = key.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    if (!code) return 1;
    codes.push_back(code);
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}

// Sends the titled window a client message of the given type, its data filled by fill(display, l):
// to the window itself, or to the root where the window manager takes requests about it.
template <class Fill>
int SendMessage(const std::string& title, const char* type, bool toRoot, Fill fill) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Found w;
  if (!WaitFor(d, title, w, true)) return 2;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w.window;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  fill(d, e.xclient.data.l);
  if (toRoot)
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  else
    XSendEvent(d, w.window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}

int Close(const std::string& title) {
  return SendMessage(title, "WM_PROTOCOLS", false, [](Display* d, long* l) {
    l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    l[1] = CurrentTime;
  });
}

// As a pager or taskbar asks: the window manager then sends the window its close request.
int WmClose(const std::string& title) {
  return SendMessage(title, "_NET_CLOSE_WINDOW", true, [](Display*, long* l) {
    l[0] = CurrentTime;
    l[1] = 2;  // asked by a pager
  });
}

// The window manager's frame: the ancestor just below the root (the window itself without one).
Window FrameOf(Display* d, Window w) {
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

bool Maximized(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int found = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found |= atoms[i] == vert ? 1 : atoms[i] == horz ? 2 : 0;
  }
  if (data) XFree(data);
  return found == 3;
}

// Where the found window is: client x y width height, frame x y width height, 1 when maximised.
std::string Describe(Display* d, const Found& w) {
  const Window frame = FrameOf(d, w.window);
  XWindowAttributes a;
  Window child;
  int fx = 0, fy = 0;
  if (!XGetWindowAttributes(d, frame, &a)) return "";
  XTranslateCoordinates(d, frame, DefaultRootWindow(d), 0, 0, &fx, &fy, &child);
  char text[160];
  std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d", w.x, w.y, w.width, w.height,
                fx - a.border_width, fy - a.border_width, a.width + 2 * a.border_width,
                a.height + 2 * a.border_width, Maximized(d, w.window) ? 1 : 0);
  return text;
}

// True while a window manager names its check window on the root.
bool WindowManagerRuns(Display* d) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      count == 1;
  if (data) XFree(data);
  return found;
}

// Follows the titled window through the X server's events: the root's children (frames, and
// clients without a window manager) and the window and its frame once found. Ends when the
// socket on descriptor 3 closes.
// "?" on the socket asks for the state once every earlier event is seen. "s" asks for it once the
// program and the window manager are done with what came before: three times the window's program
// answers a ping (it has handled every event before it, and the timers those started have had a
// turn of its event loop), then the window manager frames a window of ours (it has handled every
// request before, the program's too), and all that once more. "now unsettled" tells that the
// program did not answer.
int Watch(const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(IgnoreXError);
  const Window root = DefaultRootWindow(d);
  // Structure events of the root bring the programs' answers to pings.
  XSelectInput(d, root, SubstructureNotifyMask | PropertyChangeMask | StructureNotifyMask);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
  // A window of our own that the window manager is given to frame: it frames it once it has
  // handled every request before.
  Window probe = 0;
  Window watched = 0, watchedFrame = 0;
  std::string told;
  bool now = false, unsettled = false;
  // The settling steps still to come, counted down: three pings and the window manager's turn,
  // twice (what the window manager did may set the program going again).
  int steps = 0;
  long waitedPing = 0, pings = 0;
  bool waitedManager = false;
  std::chrono::steady_clock::time_point stepEnd;
  const auto tell = [](const std::string& line) {
    const std::string text = line + "\n";
    return ::write(3, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
  // Starts the next step that applies; with none left, the state is told.
  const auto nextStep = [&] {
    waitedPing = 0;
    waitedManager = false;
    for (; steps > 0; --steps) {
      stepEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      if ((steps - 1) % 4 != 0 && watched) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = watched;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(ping);
        // Apart from the window manager's own pings.
        waitedPing = e.xclient.data.l[1] = 0x4d530000 + ++pings;
        e.xclient.data.l[2] = static_cast<long>(watched);
        XSendEvent(d, watched, False, NoEventMask, &e);
        XFlush(d);
        return;
      }
      if ((steps - 1) % 4 == 0 && WindowManagerRuns(d)) {
        probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = False;  // takes no focus from the watched window
        XSetWMHints(d, probe, &hints);
        XSelectInput(d, probe, StructureNotifyMask);
        XMapWindow(d, probe);
        XFlush(d);
        waitedManager = true;
        stepEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        return;
      }
    }
    XSync(d, False);
    now = true;
  };
  for (;;) {
    // Select first, look after: nothing that changes in between goes unseen.
    std::string line = "gone";
    Found w;
    while (FindIn(d, root, title, w, true)) {
      const Window frame = FrameOf(d, w.window);
      if (w.window == watched && frame == watchedFrame) {
        const std::string where = Describe(d, w);
        line = where.empty() ? "gone" : where + (ClientState(d, w.window) == IconicState ? " 0" : " 1");
        break;
      }
      watched = w.window;
      watchedFrame = frame;
      XSelectInput(d, watched, StructureNotifyMask | PropertyChangeMask);
      if (frame != watched) XSelectInput(d, frame, StructureNotifyMask);
      XSync(d, False);
    }
    if (line == "gone") watched = watchedFrame = 0;
    if (now) {
      if (!tell("now " + (unsettled ? std::string("unsettled") : line))) return 0;
      now = unsettled = false;
    } else if (line != told && !tell(line)) {
      return 0;
    }
    told = line;
    // Wait for the server's next event, a question, or the end of a step's wait.
    while (!XPending(d)) {
      const bool stepping = waitedPing || waitedManager;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(stepEnd - std::chrono::steady_clock::now())
              .count();
      if (waitedManager && left <= 0) {
        // Fluxbox, just started, at times shows no new window at all: the settling goes on
        // without the window manager's turn (the caller's own look still follows).
        std::fprintf(stderr, "drag_helper: the window manager did not show a window; settled without it\n");
        XDestroyWindow(d, probe);
        probe = 0;
        --steps;
        nextStep();
        if (!now) continue;
        break;
      }
      if (stepping && left <= 0) {
        std::fprintf(stderr, "drag_helper: the program did not answer\n");
        steps = 0;
        waitedPing = 0;
        waitedManager = false;
        unsettled = now = true;
        XSync(d, False);
        break;
      }
      pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {3, POLLIN, 0}};
      // A question waits while a settling is on. A window manager may drop a request to show a
      // window (openbox while it starts, fluxbox now and then): asked again after a quiet second.
      const int wait = stepping ? static_cast<int>(std::min<long>(std::max<long>(left, 0), 1000)) : -1;
      const int ready = ::poll(p, stepping ? 1 : 2, wait);
      if (ready < 0) return 1;
      if (ready == 0 && waitedManager) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, probe, &a) && a.map_state == IsUnmapped) XMapWindow(d, probe);
        XFlush(d);
      }
      if (!stepping && p[1].revents) {
        char c;
        if (::read(3, &c, 1) != 1) return 0;
        if (c == 's') {
          steps = 8;
          nextStep();
          if (!now) continue;
        } else {
          // Every event up to the question is in the queue after a round trip.
          XSync(d, False);
          now = true;
        }
        break;
      }
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      const bool pong = waitedPing && e.type == ClientMessage && e.xclient.window == root &&
                        e.xclient.message_type == protocols &&
                        e.xclient.data.l[0] == static_cast<long>(ping) && e.xclient.data.l[1] == waitedPing;
      // Shown by the window manager (framed, or mapped by one that frames nothing).
      const bool framed =
          waitedManager &&
          ((e.type == ReparentNotify && e.xreparent.window == probe && e.xreparent.parent != root) ||
           (e.type == MapNotify && e.xmap.window == probe));
      if (framed) {
        XDestroyWindow(d, probe);
        probe = 0;
      }
      if (pong || framed) {
        --steps;
        nextStep();
      }
    }
  }
}

// True when the window manager lists the action among the window's allowed ones.
bool Allowed(Display* d, Window w, const char* action) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    const Atom wanted = XInternAtom(d, action, False);
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found |= atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

int Hints(const std::string& title, const std::string& file) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Found w;
  if (!WaitFor(d, title, w)) return 2;
  long functions = -1, decorations = -1;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  if (XGetWindowProperty(d, w.window, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) ==
          Success &&
      data && count >= 3) {
    const auto* values = reinterpret_cast<const long*>(data);
    if (values[0] & 1) functions = values[1];
    if (values[0] & 2) decorations = values[2];
  }
  if (data) XFree(data);
  XSizeHints size{};
  long supplied = 0;
  int minW = -1, minH = -1, maxW = -1, maxH = -1, askedX = -1, askedY = -1;
  if (XGetWMNormalHints(d, w.window, &size, &supplied)) {
    if (size.flags & PMinSize) minW = size.min_width, minH = size.min_height;
    if (size.flags & PMaxSize) maxW = size.max_width, maxH = size.max_height;
    if (size.flags & (USPosition | PPosition)) askedX = size.x, askedY = size.y;
  }
  FILE* out = std::fopen(file.c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "%ld %ld %d %d %d %d %d %d %d %d\n", functions, decorations, minW, minH, maxW, maxH,
               Allowed(d, w.window, "_NET_WM_ACTION_MAXIMIZE_HORZ") ? 1 : 0,
               Allowed(d, w.window, "_NET_WM_ACTION_MINIMIZE") ? 1 : 0, askedX, askedY);
  const bool written = std::fclose(out) == 0;
  XCloseDisplay(d);
  return written ? 0 : 1;
}

int Maximize(const std::string& title, bool on) {
  return SendMessage(title, "_NET_WM_STATE", true, [on](Display* d, long* l) {
    l[0] = on ? 1 : 0;  // add or remove
    l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    l[3] = 1;  // as a person's click
  });
}

// As a task bar asks it (ICCCM): the window manager iconifies the window.
int Minimize(const std::string& title) {
  return SendMessage(title, "WM_CHANGE_STATE", true, [](Display*, long* l) { l[0] = IconicState; });
}

// As a pager or a person's drag asks it: the frame's top-left corner goes to x, y.
int Move(const std::string& title, int x, int y) {
  return SendMessage(title, "_NET_MOVERESIZE_WINDOW", true, [x, y](Display*, long* l) {
    // North-west gravity, x and y given, asked by a pager (source 2 in bits 12 to 15).
    l[0] = NorthWestGravity | (1 << 8) | (1 << 9) | (2 << 12);
    l[1] = x;
    l[2] = y;
  });
}

// The frame's top-left corner on the root, as Describe tells it.
bool FrameAt(Display* d, Window frame, int& x, int& y) {
  XWindowAttributes a;
  Window child;
  if (!XGetWindowAttributes(d, frame, &a) ||
      !XTranslateCoordinates(d, frame, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    return false;
  x -= a.border_width;
  y -= a.border_width;
  return true;
}

// The button pressed on the title bar (the frame above the client, half way across), the pointer
// taken a first stretch and then to the place in steps as a hand does, and let go there. A window
// manager that starts moving only where the first stretch ends (fluxbox) leaves the window short of
// the place by that much: the window is dragged again from there, that much further.
int DragTo(const std::string& title, int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(IgnoreXError);
  Found w;
  if (!WaitFor(d, title, w)) return 2;
  const Window frame = FrameOf(d, w.window);
  int fx = 0, fy = 0;
  const auto there = [&] { return FrameAt(d, frame, fx, fy) && fx == x && fy == y; };
  int shortX = 0, shortY = 0;
  for (int attempt = 0; attempt < 3 && !there(); ++attempt) {
    Found now;
    if (frame == w.window || !FindIn(d, DefaultRootWindow(d), title, now) || now.y - fy < 4) return 1;
    const int startX = fx, startY = fy;
    const int px = now.x + now.width / 2, py = fy + (now.y - fy) / 2;
    const int toX = px + (x - fx) + shortX, toY = py + (y - fy) + shortY;
    MoveTo(d, px, py);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    // The first stretch, past any window manager's threshold, along the title bar.
    const int firstX = px + (toX >= px ? 16 : -16);
    MoveTo(d, firstX, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    constexpr int kSteps = 24;
    for (int step = 1; step <= kSteps; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      MoveTo(d, firstX + (toX - firstX) * step / kSteps, py + (toY - py) * step / kSteps);
    }
    // A window manager that moves the window as the pointer goes (openbox) has it there soon; one
    // that moves an outline (fluxbox's first-run settings) puts it there as the button is let go.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
         !there() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    // Until the window manager has moved it, or has clearly let it be.
    int lastX = fx, lastY = fy, still = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !there() && still < 25 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      still = fx == lastX && fy == lastY ? still + 1 : 0;
      lastX = fx;
      lastY = fy;
    }
    // Short by what the window manager took for its start (an edge that held the window: nothing).
    if (fx != startX || fy != startY) {
      shortX += x - fx;
      shortY += y - fy;
    }
  }
  const bool done = there();
  XCloseDisplay(d);
  return done ? 0 : 1;
}

// Waits until a window manager runs and frames new windows: it names its check window on the
// root (openbox does so before it frames anything), and then a window of our own that is shown
// gets its frame. Nothing of the window stays.
int WaitForWindowManager() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(IgnoreXError);
  const Window root = DefaultRootWindow(d);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  XSelectInput(d, root, PropertyChangeMask);
  XSync(d, False);
  bool runs = WindowManagerRuns(d);
  while (!runs && NextEvents(d, end)) runs = WindowManagerRuns(d);
  bool framed = false;
  if (runs) {
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(d, probe, &hints);
    XSelectInput(d, probe, StructureNotifyMask);
    while (!framed && std::chrono::steady_clock::now() < end) {
      // Openbox drops a request to show a window that comes while it starts: asked again as the
      // window manager's start goes on, and again after a quiet second.
      XWindowAttributes a;
      if (XGetWindowAttributes(d, probe, &a) && a.map_state == IsUnmapped) XMapWindow(d, probe);
      XSync(d, False);
      Window top, parent, *children = nullptr;
      unsigned n = 0;
      framed = XQueryTree(d, probe, &top, &parent, &children, &n) && parent != root;
      if (children) XFree(children);
      if (!framed) NextEvents(d, std::min(end, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return framed ? 0 : 2;
}

int Shot(const std::string& file) {
  int argc = 1;
  char name[] = "drag_helper";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "wm") return WaitForWindowManager();
  if (argc == 3 && std::string(argv[1]) == "watch") return Watch(argv[2]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: drag_helper drag|key|close|geometry|maximize <window title> ...\n");
    return 1;
  }
  const std::string mode = argv[1], title = argv[2];
  if (mode == "drag") return Drag(title, std::vector<std::string>(argv + 3, argv + argc));
  if (mode == "key" && argc == 4) return Key(title, argv[3]);
  if (mode == "close") return Close(title);
  if (mode == "wmclose") return WmClose(title);
  if (mode == "shot") return Shot(title);
  if (mode == "hints" && argc == 4) return Hints(title, argv[3]);
  if (mode == "move" && argc == 5) return Move(title, std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "dragto" && argc == 5) return DragTo(title, std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "minimize") return Minimize(title);
  if (mode == "maximize" && argc == 4) return Maximize(title, std::string(argv[3]) == "1");
  return 1;
}
