#pragma once
// The rules of a form's remembered place, apart from any window: fed the events the form saw of
// its window (moves and resizes, state changes, hides and shows, rectangles the program set), it
// decides which normal client rectangle the window has, which one an un-maximised window goes back
// to, and where a window shown again asks to be. What a window manager did on its own is told from
// what a person did by the person's input between them, in the order the X server sent it, not by
// the program's clock.
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace classlib {

struct FormEvent {
  enum Kind {
    Move,           // the window moved or was resized (one of Qt's Move and Resize events)
    State,          // the window state changed from `old` to `state`
    Hide,           // the window was hidden (spontaneous: by the window manager, as on minimising)
    Show,           // the window was shown (spontaneous: by the window manager)
    ProgramBounds,  // the program gave the window the normal client rectangle `client`
    ProgramPlace,   // the program set a place or an outer size of its own (Left, Top, Width, Height)
    ProgramSize,    // the program set the client size `client.size()`
    Input,          // a person pressed or released a button or a key, anywhere on the display
  };
  Kind kind = Move;
  QRect client{};  // the client rectangle after the event, as Qt reports it
  Qt::WindowStates state{};
  Qt::WindowStates old{};
  bool visible = true;
  bool spontaneous = false;
  bool fixed = false;  // the window's minimum and maximum sizes are equal
  qint64 at = 0;       // Input: the X server's time of it (ms); kept for the record otherwise
  QRect area{};        // the available area of the window's screen (invalid: not known)
};

// What the form does after an event.
struct FormAction {
  std::optional<QRect> place;  // give the window this client rectangle
  bool unminimise = false;     // show it in its normal state, not minimised
};

class FormPlace {
 public:
  FormAction Saw(const FormEvent& event);
  // The normal client rectangle of the window now: what is stored for it. `client` and `state`
  // are what Qt reports now, `qtNormal` Qt's own normal rectangle.
  QRect Normal(const QRect& client, Qt::WindowStates state, const QRect& qtNormal) const;
  // Where a hidden window comes back (invalid: where Qt and the window manager put it).
  QRect LeftAt() const { return leftAt_; }

  // A rectangle seen in the normal state is a window manager's step towards maximising when it
  // spans the screen's area in a dimension, less this slack for a frame.
  static constexpr int kFrameSlack = 80;

 private:
  void Remember(const QRect& bounds, bool own);
  QRect NormalBeforeMaximising(const FormEvent& event) const;
  // True when `r` spans the area in a dimension, less the slack for a frame.
  static bool SpansWidth(const QRect& r, const QRect& area) {
    return r.width() >= area.width() - kFrameSlack;
  }
  static bool SpansHeight(const QRect& r, const QRect& area) {
    return r.height() >= area.height() - kFrameSlack;
  }
  // The shape a window manager's late step of un-maximising gives: one dimension spanning the area
  // from its edge, the other the one the window was put back to.
  static bool LateStepShape(const QRect& r, const QRect& putBack, const QRect& area);
  QRect LastNormal() const;

  struct Seen {
    QRect bounds;
    quint64 inputs;  // the person's inputs seen before it
    bool own;        // the program gave it
  };
  // The window's last normal client rectangles, newest last.
  std::vector<Seen> normals_;
  // The normal rectangle of a maximised window (invalid: none).
  QRect restore_;
  // Where the window was last left in the normal state when it was hidden.
  QRect leftAt_;
  // The person's inputs seen so far.
  quint64 inputs_ = 0;
  // The rectangle a window was put back to when it left the maximised state, and the inputs seen
  // by then (invalid: none, or a late step was answered already).
  QRect putBack_;
  quint64 putBackInputs_ = 0;
};

}  // namespace classlib
