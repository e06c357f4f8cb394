// Stands in for a person at a real X server, for the end-to-end test of the program:
//   drag_helper drag <window title> <file>...   drags the files from a window of its own onto the
//                                                middle of the titled window, by real drag and drop
//   drag_helper key <window title> <key name>   waits for the titled window and presses the key there
//   drag_helper close <window title>            asks the titled window to close, as its close box does
//   drag_helper shot <png file>                 saves what the screen shows
// The pointer and keys go through the XTest extension. Exit 0 on success, 2 when the window did
// not appear in time, 1 for anything else. Every wait is bounded.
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
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// After Qt's headers: the X headers define names (Bool, Status, None) that Qt's use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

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

// A viewable window with that title, searched depth first from the root.
bool FindIn(Display* d, Window w, const std::string& title, Found& out) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && TitleIs(d, w, title)) {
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
  for (unsigned i = 0; i < n && !found; ++i) found = FindIn(d, children[i], title, out);
  if (children) XFree(children);
  return found;
}

bool WaitFor(Display* d, const std::string& title, Found& out, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (FindIn(d, DefaultRootWindow(d), title, out)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void MoveTo(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
}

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
    // to serve it.
    QTimer::singleShot(3000, qApp, &QApplication::quit);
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
  Source source(files, QPoint(target.x + target.width / 2, target.y + target.height / 2));
  source.show();
  // Once the source is on the screen, press the button over it.
  QTimer::singleShot(500, [&] {
    const QPoint at = source.mapToGlobal(source.rect().center());
    MoveTo(d, at.x(), at.y());
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
  });
  // Nothing waits for ever.
  QTimer::singleShot(20000, &app, [&] {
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
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Keys go where the pointer is when nothing holds the focus.
  MoveTo(d, w.x + w.width / 2, w.y + w.height / 2);
  XSetInputFocus(d, w.window, RevertToPointerRoot, CurrentTime);
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key.c_str()));
  if (!code) return 1;
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}

int Close(const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Found w;
  if (!WaitFor(d, title, w)) return 2;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w.window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w.window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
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
  if (argc < 3) {
    std::fprintf(stderr, "usage: drag_helper drag|key|close <window title> ...\n");
    return 1;
  }
  const std::string mode = argv[1], title = argv[2];
  if (mode == "drag") return Drag(title, std::vector<std::string>(argv + 3, argv + argc));
  if (mode == "key" && argc == 4) return Key(title, argv[3]);
  if (mode == "close") return Close(title);
  if (mode == "shot") return Shot(title);
  return 1;
}
