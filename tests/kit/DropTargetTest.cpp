/*
 * Tests the drop target that takes files dragged or pasted in as a URI list. It turns each URI
 * into a local path and reads the list and name maps. Enter, move, leave and drop events go
 * straight to a registered widget. Drag builds each event with the offered actions and held keys,
 * and returns the action the target chose or IgnoreAction when it refused. The fixture registers a
 * copy-only target on a plain window. Names are fetched only at drop time unless GetDataOnEnter is
 * set, and after a drop or leave the target holds no names and no data object.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QScrollBar>
#include <QSysInfo>
#include <QTimer>
#include <memory>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/Exceptions.h"
#include "kit/DropPIDLTarget.h"
#include "kit/DropPIDLUtils.h"

using namespace kit;

namespace {

// ---------------------------------------------------------------- the URI list and paths

struct PathCase {
  const char* uri;
  const char* path;
};

// A path comes only from a file URI on this machine. Scheme case is ignored, localhost, an empty
// host and the one-slash form are taken, percent escapes are decoded byte by byte, and fragment
// and query are cut off. A bad or cut escape, an escaped NUL, another host, a relative path or
// another scheme gives an empty path.
TEST(DropPIDLUtils, PathOfEachUri) {
  const PathCase cases[] = {
      {"file:///music/a.mp3", "/music/a.mp3"},
      {"file://localhost/music/a%20b.mp3", "/music/a b.mp3"},
      {"FILE:///Music/A.mp3", "/Music/A.mp3"},
      {"file:/short/form.mp3", "/short/form.mp3"},
      {"file:///%C3%A9t%C3%A9.mp3", "/\xC3\xA9t\xC3\xA9.mp3"},
      {"file:///latin1-%E9.mp3", "/latin1-\xE9.mp3"},  // names are bytes; they stay as they were
      {"file:///a%23b%3Fc.mp3", "/a#b?c.mp3"},
      {"file:///cut%2Fslash", "/cut/slash"},
      {"file:///a.mp3#fragment", "/a.mp3"},
      {"file:///a.mp3?query", "/a.mp3"},
      {"file:///", "/"},
      {"file:///a%2", ""},
      {"file:///a%", ""},
      {"file:///a%zz", ""},
      {"file:///a%00b", ""},
      {"file://other.example.org/a.mp3", ""},
      {"file://", ""},
      {"file:relative/a.mp3", ""},
      {"http://example.org/a.mp3", ""},
      {"trash:///a.mp3", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathFromIDList(c.uri), c.path) << c.uri;
  // A NUL written out is refused as an escaped one is: the path would name another file.
  EXPECT_EQ(PathFromIDList(std::string("file:///a.mp3\0.txt", 18)), "");
  // The machine's own host name also counts as local; the check runs only when a host name is
  // known.
  const std::string host = QSysInfo::machineHostName().toStdString();
  if (!host.empty()) {
    EXPECT_EQ(PathFromIDList("file://" + host + "/x.mp3"), "/x.mp3");
  }
}

// ReadShellIDListArray appends to the vector: first an empty parent entry, then each URI with
// surrounding spaces trimmed, skipping # comments and blank lines. It returns false when no URI
// was found, yet the parent entry has still been added.
TEST(DropPIDLUtils, ReadsTheListParentFirstSkippingCommentsAndBlanks) {
  std::vector<std::string> lists{"kept"};
  EXPECT_TRUE(ReadShellIDListArray(
      "# from a file manager\r\nfile:///a.mp3\r\n\r\n  file:///b.mp3  \r\nfile:///c", lists));
  const std::vector<std::string> expected{"kept", "", "file:///a.mp3", "file:///b.mp3", "file:///c"};
  EXPECT_EQ(lists, expected);

  std::vector<std::string> none;
  EXPECT_FALSE(ReadShellIDListArray("# nothing\r\n\r\n", none));
  EXPECT_EQ(none, std::vector<std::string>{""});
  none.clear();
  EXPECT_FALSE(ReadShellIDListArray(QByteArray(), none));
}

TEST(DropPIDLUtils, NameMapsStopAtTheEmptyTextAndDropACutText) {
  // ReadNameMap splits NUL-ended 8-bit names and stops at the first empty name. A last name
  // without its NUL is dropped, and bytes are read as Latin-1 and returned in UTF-8.
  EXPECT_EQ(ReadNameMap(QByteArray("one\0two\0\0three\0", 16)), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(ReadNameMap(QByteArray("one\0tw", 6)), std::vector<std::string>{"one"});
  EXPECT_EQ(ReadNameMap(QByteArray("caf\xE9\0\0", 6)), std::vector<std::string>{"caf\xC3\xA9"});
  EXPECT_TRUE(ReadNameMap(QByteArray()).empty());

  // The wide form reads two-byte little-endian units, so a, 0, E9, 0 gives a and é; a name without
  // its terminating zero unit is dropped, as is a trailing odd byte.
  const QByteArray wide("a\0\xE9\0\0\0b\0\0\0\0\0", 12);
  EXPECT_EQ(ReadNameMapW(wide), (std::vector<std::string>{"a\xC3\xA9", "b"}));
  EXPECT_EQ(ReadNameMapW(QByteArray("a\0b", 3)), std::vector<std::string>{});
  EXPECT_EQ(ReadNameMapW(QByteArray("a\0\0\0b\0", 6)), std::vector<std::string>{"a"});
}

// ---------------------------------------------------------------- the target

QByteArray UriList(std::initializer_list<const char*> uris) {
  // Each URI is followed by CR LF.
  QByteArray list;
  for (const char* uri : uris) list += QByteArray(uri) + "\r\n";
  return list;
}

// The caller owns the returned data and must keep it alive while any Drag points at it.
std::unique_ptr<QMimeData> FileDrag(const QByteArray& uriList) {
  auto data = std::make_unique<QMimeData>();
  data->setData(kUriListFormat, uriList);
  return data;
}

constexpr Qt::DropActions kAll = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Each method builds a fresh event, sends it synchronously and reports dropAction only when the
// event ends accepted.
struct Drag {
  QWidget* widget;
  const QMimeData* data;
  Qt::DropActions offered = kAll;
  Qt::KeyboardModifiers keys = Qt::NoModifier;

  Qt::DropAction Enter(QPoint at, bool* accepted = nullptr) {
    QDragEnterEvent e(at, offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(widget, &e);
    if (accepted) *accepted = e.isAccepted();
    return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
  }
  Qt::DropAction Move(QPoint at) {
    QDragMoveEvent e(at, offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(widget, &e);
    return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
  }
  void Leave() {
    QDragLeaveEvent e;
    QApplication::sendEvent(widget, &e);
  }
  Qt::DropAction Drop(QPoint at) {
    QDropEvent e(at, offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(widget, &e);
    return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
  }
};

class DropTargetTest : public ::testing::Test {
 protected:
  DropTargetTest() {
    window.setObjectName("MainWin");
    window.resize(300, 200);
    // The target is the window's child, so the window deletes it; Register sets acceptDrops on the
    // window, as the registration test checks.
    target = new TDropPIDLTarget(&window);
    target->SetDragtypes(TDropTarget::dtCopy);
    target->Register(&window);
  }
  testui::ScriptedUi ui;
  QWidget window;
  TDropPIDLTarget* target;
};

// Inside OnDrop the three decoded paths can be read, and the effect passed in is deCopy, the only
// type allowed. The point is the drop position. Nothing is fetched before the drop, and afterwards
// names and data object are cleared.
TEST_F(DropTargetTest, DropOfThreeFilesGivesTheirPathsOnlyInsideOnDrop) {
  std::vector<std::string> dropped;
  QPoint where;
  target->OnDrop = [&](QObject* sender, Qt::KeyboardModifiers, QPoint point, uint32_t& effect) {
    EXPECT_EQ(sender, target);
    EXPECT_EQ(effect, deCopy);
    where = point;
    for (int i = 0; i < target->Filenames().Count(); ++i) dropped.push_back(target->Filenames()[i]);
  };
  auto data = FileDrag(
      UriList({"file:///media/cd/one.mp3", "file:///media/cd/two%20b.mp3", "file:///media/cd/three.mp3"}));
  Drag drag{&window, data.get()};
  EXPECT_EQ(drag.Enter({10, 10}), Qt::CopyAction);
  EXPECT_EQ(target->Filenames().Count(), 0);  // not fetched before the drop
  EXPECT_EQ(drag.Move({20, 30}), Qt::CopyAction);
  EXPECT_EQ(drag.Drop({25, 35}), Qt::CopyAction);
  EXPECT_EQ(dropped,
            (std::vector<std::string>{"/media/cd/one.mp3", "/media/cd/two b.mp3", "/media/cd/three.mp3"}));
  EXPECT_EQ(where, QPoint(25, 35));
  EXPECT_EQ(target->Filenames().Count(), 0);
  EXPECT_EQ(target->DataObject(), nullptr);
}

// A folder URI gives its path and a URI of another scheme keeps its place with an empty name, so
// indexes stay in step with the list.
TEST_F(DropTargetTest, FolderAndVirtualItems) {
  std::vector<std::string> dropped;
  target->OnDrop = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) {
    for (int i = 0; i < target->Filenames().Count(); ++i) dropped.push_back(target->Filenames().Strings(i));
  };
  auto data = FileDrag(UriList({"file:///home/me/Music", "trash:///gone.mp3"}));
  Drag drag{&window, data.get()};
  drag.Enter({1, 1});
  drag.Drop({1, 1});
  EXPECT_EQ(dropped, (std::vector<std::string>{"/home/me/Music", ""}));
}

// Strings throws the range message for an index below zero and for one equal to Count; counting
// both throws also shows the handler really ran.
TEST_F(DropTargetTest, FilenameIndexOutOfRange) {
  int checked = 0;
  target->OnDrop = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) {
    const auto& names = target->Filenames();
    ASSERT_EQ(names.Count(), 1);
    for (int index : {-1, 1}) {
      try {
        names.Strings(index);
        ADD_FAILURE() << index;
      } catch (const classlib::Exception& e) {
        EXPECT_STREQ(e.what(), "Filename index out of range");
        ++checked;
      }
    }
  };
  auto data = FileDrag(UriList({"file:///a.mp3"}));
  Drag drag{&window, data.get()};
  drag.Enter({1, 1});
  drag.Drop({1, 1});
  EXPECT_EQ(checked, 2);
}

// Data without a URI list is refused at enter, so OnEnter never runs and later moves and drops are
// ignored. A URI list holding no URI is entered with copy, but the drop is refused and OnDrop is
// not called.
TEST_F(DropTargetTest, OtherDataIsNotTakenAndAnEmptyListIsNotDropped) {
  bool entered = false, dropped = false;
  target->OnEnter = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) { entered = true; };
  target->OnDrop = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) { dropped = true; };

  QMimeData text;
  text.setText("/music/a.mp3");
  Drag plain{&window, &text};
  bool accepted = true;
  plain.Enter({1, 1}, &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(plain.Move({2, 2}), Qt::IgnoreAction);
  EXPECT_EQ(plain.Drop({2, 2}), Qt::IgnoreAction);
  EXPECT_FALSE(entered);

  auto empty = FileDrag("# nothing here\r\n");
  Drag none{&window, empty.get()};
  EXPECT_EQ(none.Enter({1, 1}), Qt::CopyAction);
  EXPECT_TRUE(entered);
  EXPECT_EQ(none.Drop({1, 1}), Qt::IgnoreAction);
  EXPECT_FALSE(dropped);
}

// With names fetched at enter, leaving calls OnLeave once and clears names and data object; a move
// after that is ignored because the drag is forgotten.
TEST_F(DropTargetTest, LeaveForgetsTheDrag) {
  int left = 0;
  target->SetGetDataOnEnter(true);
  target->OnLeave = [&](QObject* sender) {
    EXPECT_EQ(sender, target);
    ++left;
  };
  auto data = FileDrag(UriList({"file:///a.mp3"}));
  Drag drag{&window, data.get()};
  drag.Enter({1, 1});
  EXPECT_EQ(target->Filenames().Count(), 1);
  drag.Leave();
  EXPECT_EQ(left, 1);
  EXPECT_EQ(target->Filenames().Count(), 0);
  EXPECT_EQ(target->DataObject(), nullptr);
  EXPECT_EQ(drag.Move({2, 2}), Qt::IgnoreAction);
}

// Every handler sees both names, because GetDataOnEnter fetches them before OnEnter runs.
TEST_F(DropTargetTest, GetDataOnEnterGivesTheNamesWhileDragging) {
  target->SetGetDataOnEnter(true);
  std::vector<int> counts;
  auto count = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) {
    counts.push_back(target->Filenames().Count());
  };
  target->OnEnter = count;
  target->OnDragOver = count;
  target->OnDrop = count;
  auto data = FileDrag(UriList({"file:///a.mp3", "file:///b.mp3"}));
  Drag drag{&window, data.get()};
  drag.Enter({1, 1});
  drag.Move({2, 2});
  drag.Drop({2, 2});
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2}));
}

// A name map is kept only with exactly one name per URI: two names for two items are kept, one
// name for two items is dropped, and the wide format is read as well.
TEST_F(DropTargetTest, NameMapIsKeptOnlyWithOneNamePerItem) {
  std::vector<std::vector<std::string>> seen;
  target->OnDrop = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) {
    seen.push_back(target->MappedNames());
  };
  const QByteArray uris = UriList({"file:///a.mp3", "file:///b.mp3"});
  for (const QByteArray& map : {QByteArray("Long A\0Long B\0\0", 15), QByteArray("Only one\0\0", 10)}) {
    auto data = FileDrag(uris);
    data->setData(kNameMapFormat, map);
    Drag drag{&window, data.get()};
    drag.Enter({1, 1});
    drag.Drop({1, 1});
  }
  auto wide = FileDrag(UriList({"file:///a.mp3"}));
  wide->setData(kNameMapWFormat, QByteArray("W\0\0\0\0\0", 6));
  Drag drag{&window, wide.get()};
  drag.Enter({1, 1});
  drag.Drop({1, 1});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"Long A", "Long B"}));
  EXPECT_TRUE(seen[1].empty());
  EXPECT_EQ(seen[2], std::vector<std::string>{"W"});
}

// Drag types allowed x keys held x effects offered -> the effect chosen.
struct EffectCase {
  TDropTarget::TDragTypes types;
  Qt::KeyboardModifiers keys;
  Qt::DropActions offered;
  Qt::DropAction expected;
};

// The effect is the one the keys ask for when it is both allowed and offered: none or Ctrl gives
// copy, Shift move, Shift with Ctrl link. Otherwise it is the first of copy, move and link that is
// both allowed and offered. With none left the drag is ignored and OnDrop is not called.
TEST_F(DropTargetTest, EffectFollowsTheDragTypesAndKeys) {
  using T = TDropTarget;
  const T::TDragTypes all = T::dtCopy | T::dtMove | T::dtLink;
  const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
  const EffectCase cases[] = {
      {all, Qt::NoModifier, kAll, Qt::CopyAction},
      {all, Qt::ShiftModifier, kAll, Qt::MoveAction},
      {all, shiftCtrl, kAll, Qt::LinkAction},
      {all, Qt::ControlModifier, kAll, Qt::CopyAction},
      {T::dtMove | T::dtLink, Qt::NoModifier, kAll, Qt::MoveAction},
      {T::dtLink, Qt::NoModifier, kAll, Qt::LinkAction},
      {T::dtCopy, shiftCtrl, kAll, Qt::CopyAction},
      {T::dtCopy, Qt::ShiftModifier, kAll, Qt::CopyAction},
      {all, Qt::NoModifier, Qt::MoveAction, Qt::MoveAction},
      {T::dtCopy, Qt::NoModifier, Qt::MoveAction | Qt::LinkAction, Qt::IgnoreAction},
      {{}, Qt::NoModifier, kAll, Qt::IgnoreAction},
  };
  bool dropped = false;
  target->OnDrop = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) { dropped = true; };
  auto data = FileDrag(UriList({"file:///a.mp3"}));
  for (const auto& c : cases) {
    target->SetDragtypes(c.types);
    Drag drag{&window, data.get(), c.offered, c.keys};
    dropped = false;
    drag.Enter({50, 50});
    EXPECT_EQ(drag.Move({60, 60}), c.expected) << c.types.toInt() << " " << c.keys.toInt();
    EXPECT_EQ(drag.Drop({60, 60}), c.expected);
    EXPECT_EQ(dropped, c.expected != Qt::IgnoreAction);
  }
}

// The handler receives the allowed effects, deCopy | deMove, and may replace them; deMove with
// deScroll makes the drag a move.
TEST_F(DropTargetTest, OnGetDropEffectDecides) {
  target->SetDragtypes(TDropTarget::dtCopy | TDropTarget::dtMove);
  uint32_t offeredToHandler = 0;
  target->OnGetDropEffect = [&](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t& effect) {
    offeredToHandler = effect;
    effect = deMove | deScroll;
  };
  auto data = FileDrag(UriList({"file:///a.mp3"}));
  Drag drag{&window, data.get()};
  EXPECT_EQ(drag.Enter({1, 1}), Qt::MoveAction);
  EXPECT_EQ(offeredToHandler, deCopy | deMove);
}

// Only one target may register on a widget. Registering again on the same widget changes nothing,
// and a second target throws with the widget's object name. Registering null unregisters and
// clears acceptDrops, and deleting a registered target unregisters it so another can take its
// place.
TEST(DropTargetRegistration, RegisterUnregisterAndRefusal) {
  QWidget window;
  window.setObjectName("MainWin");
  auto* first = new TDropPIDLTarget(&window);
  auto* second = new TDropPIDLTarget(&window);
  EXPECT_EQ(first->RefCount(), 1);

  first->Register(&window);
  EXPECT_TRUE(first->Registered());
  EXPECT_TRUE(window.acceptDrops());
  first->Register(&window);  // again: nothing changes
  EXPECT_EQ(first->Target(), &window);
  try {
    second->Register(&window);
    ADD_FAILURE();
  } catch (const classlib::Exception& e) {
    EXPECT_STREQ(e.what(), "Failed to Register MainWin");
  }
  EXPECT_FALSE(second->Registered());

  first->Register(nullptr);
  EXPECT_FALSE(first->Registered());
  EXPECT_EQ(first->Target(), nullptr);
  EXPECT_FALSE(window.acceptDrops());
  second->Register(&window);
  EXPECT_TRUE(second->Registered());
  delete second;  // going unregisters
  EXPECT_FALSE(window.acceptDrops());
  first->Register(&window);
  EXPECT_TRUE(first->Registered());
}

// An exception from OnDrop is shown to the user, answered here by the scripted prompt, and the
// names and data object are still released.
TEST_F(DropTargetTest, AFailingDropHandlerIsReportedAndTheDataStillGoes) {
  ui.prompts.Expect("no room", platform::mrOk);
  target->OnDrop = [](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t&) {
    throw classlib::Exception("no room");
  };
  auto data = FileDrag(UriList({"file:///a.mp3"}));
  Drag drag{&window, data.get()};
  drag.Enter({1, 1});
  drag.Drop({1, 1});
  EXPECT_EQ(target->Filenames().Count(), 0);
  EXPECT_EQ(target->DataObject(), nullptr);
}

// Resting near an edge of the list's viewport starts the scroll timer, which keeps scrolling
// toward that edge while events are pumped. Back in the middle, or after the drop, the timer
// stops.
TEST(DropTargetScroll, ScrollsWhileTheMouseRestsNearAnEdge) {
  testui::ScriptedUi ui;
  QListWidget list;
  for (int i = 0; i < 300; ++i)
    list.addItem(QStringLiteral("Track %1 with a rather long name to scroll sideways").arg(i));
  list.resize(160, 140);
  list.show();
  auto* target = new TDropPIDLTarget(&list);
  target->SetDragtypes(TDropTarget::dtCopy);
  target->Register(&list);
  auto data = FileDrag(UriList({"file:///a.mp3"}));
  Drag drag{&list, data.get()};
  const QRect client = list.viewport()->geometry();

  drag.Enter(client.center());
  EXPECT_EQ(target->ScrollBars(), 3u);
  EXPECT_GT(target->ScrollMargin(), 0);
  drag.Move(client.center());
  EXPECT_FALSE(target->ScrollTimer()->isActive());

  drag.Move({client.center().x(), client.bottom() - 1});
  EXPECT_TRUE(target->ScrollTimer()->isActive());
  QScrollBar* vertical = list.verticalScrollBar();
  // PumpUntil runs the event loop until the scroll bar has moved at least two steps down.
  EXPECT_TRUE(testenv::PumpUntil([&] { return vertical->value() >= 2; }));
  drag.Move({client.center().x(), client.top() + 1});
  const int down = vertical->value();
  EXPECT_TRUE(testenv::PumpUntil([&] { return vertical->value() < down; }));
  drag.Move({client.right() - 1, client.center().y()});
  EXPECT_TRUE(testenv::PumpUntil([&] { return list.horizontalScrollBar()->value() > 0; }));

  drag.Move(client.center());
  EXPECT_FALSE(target->ScrollTimer()->isActive());
  drag.Move({client.center().x(), client.bottom() - 1});
  drag.Drop({client.center().x(), client.bottom() - 1});
  EXPECT_FALSE(target->ScrollTimer()->isActive());

  // A program that decides the effect itself gets no scrolling.
  target->OnGetDropEffect = [](QObject*, Qt::KeyboardModifiers, QPoint, uint32_t& effect) {
    effect = deCopy;
  };
  drag.Enter(client.center());
  EXPECT_EQ(drag.Move({client.center().x(), client.bottom() - 1}), Qt::CopyAction);
  EXPECT_FALSE(target->ScrollTimer()->isActive());
  drag.Leave();
}

// PasteFromClipboard reads the URI list and returns deMove when either of the two cut markers says
// cut. It returns deCopy when the files are marked as copied or carry no marker, and deNone when
// the list is empty or missing.
TEST(DropTargetClipboard, PasteTellsCutFromCopy) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  QWidget window;
  auto* target = new TDropPIDLTarget(&window);
  auto put = [&](const QByteArray& uris, const char* format, const QByteArray& value) {
    auto* data = new QMimeData;
    if (!uris.isNull()) data->setData(kUriListFormat, uris);
    if (format) data->setData(format, value);
    clipboard->setMimeData(data);
  };
  put(UriList({"file:///a.mp3"}), "x-special/gnome-copied-files", "cut\nfile:///a.mp3");
  EXPECT_EQ(target->PasteFromClipboard(), deMove);
  // IDLists holds the empty parent entry plus one entry per URI, hence 2 for one file.
  EXPECT_EQ(target->IDLists().size(), 2u);
  put(UriList({"file:///a.mp3"}), "application/x-kde-cutselection", "1");
  EXPECT_EQ(target->PasteFromClipboard(), deMove);
  put(UriList({"file:///a.mp3"}), "x-special/gnome-copied-files", "copy\nfile:///a.mp3");
  EXPECT_EQ(target->PasteFromClipboard(), deCopy);
  put(UriList({"file:///a.mp3"}), nullptr, {});
  EXPECT_EQ(target->PasteFromClipboard(), deCopy);
  put(QByteArray(""), nullptr, {});
  EXPECT_EQ(target->PasteFromClipboard(), deNone);
  put(QByteArray(), "text/plain", "file:///a.mp3");
  EXPECT_EQ(target->PasteFromClipboard(), deNone);
}

}  // namespace
