#include "classlib/FormPlace.h"

#include <utility>

namespace classlib {

namespace {
constexpr Qt::WindowStates kSpecial = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
}  // namespace

void FormPlace::Remember(const QRect& bounds, bool own) {
  if (!normals_.empty() && normals_.back().bounds == bounds && !own) return;
  normals_.push_back({bounds, inputs_, own});
  if (normals_.size() > 8) normals_.erase(normals_.begin());
}

QRect FormPlace::LastNormal() const {
  return normals_.empty() ? QRect() : normals_.back().bounds;
}

bool FormPlace::LateStepShape(const QRect& r, const QRect& putBack, const QRect& area) {
  if (!area.isValid()) return false;
  const bool wide = SpansWidth(r, area) && r.x() - area.x() >= 0 && r.x() - area.x() <= kFrameSlack;
  const bool tall = SpansHeight(r, area) && r.y() - area.y() >= 0 && r.y() - area.y() <= kFrameSlack;
  const bool keptX = r.x() == putBack.x() && r.width() == putBack.width();
  const bool keptY = r.y() == putBack.y() && r.height() == putBack.height();
  return (wide && keptY) || (tall && keptX);
}

// Some window managers grow the window before they tell it is maximised: in one step, or one
// dimension at a time (the other size kept), ending with the maximised rectangle or telling the
// state half way. A window of a fixed size they only move, to the top or the left of the area, the
// other edge kept. Those rectangles are no normal place when they belong to this state: no input of
// a person came between them and it (the click or key that maximised comes before them, a person's
// drag or resize before that click). With no input told at all (no X server's input to watch), the
// shape alone decides.
QRect FormPlace::NormalBeforeMaximising(const FormEvent& event) const {
  const QRect& area = event.area;
  const auto nearEdge = [&](int at, int edge) { return at - edge >= 0 && at - edge <= kFrameSlack; };
  size_t steps = 0;
  for (size_t i = normals_.size(); area.isValid() && i-- > 0; ++steps) {
    const Seen& seen = normals_[i];
    const QRect& r = seen.bounds;
    const QRect* before = i > 0 ? &normals_[i - 1].bounds : nullptr;
    const bool wide = SpansWidth(r, area), tall = SpansHeight(r, area);
    if (seen.own || seen.inputs != inputs_) break;
    if (wide && tall) continue;
    if (wide || tall) {
      if (!before || (wide ? before->height() != r.height() : before->width() != r.width())) break;
      continue;
    }
    // To one edge, the other coordinate kept: a jump in both is the window manager placing the
    // window (fluxbox may put a new one in the corner), a place of its own.
    const bool moved = event.fixed && before && before->size() == r.size() &&
                       before->topLeft() != r.topLeft() &&
                       ((r.x() == before->x() && nearEdge(r.y(), area.y())) ||
                        (r.y() == before->y() && nearEdge(r.x(), area.x())));
    if (!moved) break;
  }
  return steps < normals_.size() ? normals_[normals_.size() - 1 - steps].bounds : QRect();
}

FormAction FormPlace::Saw(const FormEvent& event) {
  FormAction action;
  switch (event.kind) {
    case FormEvent::Move:
      if (!event.visible || (event.state & kSpecial)) break;
      // A window manager that un-maximises one dimension at a time may take a dimension back to its
      // own idea of the window after it told the state, and so after the window was put back: the
      // window goes where it was put once more. Only before a person's next input, and only the
      // shape the window manager gives; a person's drag or resize is the window's own.
      if (putBack_.isValid() && event.client != putBack_ && inputs_ == putBackInputs_ &&
          LateStepShape(event.client, putBack_, event.area)) {
        action.place = std::exchange(putBack_, QRect());
        break;
      }
      Remember(event.client, false);
      break;
    case FormEvent::State: {
      const bool wasMaximized = (event.old & Qt::WindowMaximized) != 0;
      if ((event.state & Qt::WindowMaximized) && !wasMaximized) {
        // A window that was maximised and never seen leaving that state (closed maximised, and
        // maximised again as it is shown, after Qt reported a rectangle of its own, a maximised one
        // cut to a fixed size, say) keeps the rectangle it restores to.
        if (!restore_.isValid()) restore_ = event.visible ? NormalBeforeMaximising(event) : event.client;
      } else if (wasMaximized && !(event.state & Qt::WindowMaximized)) {
        // Restored: to the rectangle it had before, whatever the window manager kept for it.
        const QRect back = std::exchange(restore_, QRect());
        if (back.isValid() && back != event.client && !(event.state & kSpecial)) {
          action.place = back;
          putBack_ = back;
          putBackInputs_ = inputs_;
        }
        // Back in the normal state where it was before, or put there, without a move to tell it:
        // that is its newest normal place, and no step seen on the way.
        if (event.visible && !(event.state & kSpecial)) Remember(action.place.value_or(event.client), false);
      }
      break;
    }
    case FormEvent::Hide:
      putBack_ = QRect();
      // Minimising hides a window spontaneously; it keeps its place anyway.
      if (event.spontaneous) break;
      // A window hidden in any state comes back where it was last left in the normal state; a
      // maximised one keeps the rectangle it restores to.
      if (event.state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        leftAt_ = QRect();
      else if (event.state & Qt::WindowMinimized)
        leftAt_ = normals_.empty() ? event.client : LastNormal();
      else
        leftAt_ = event.client;
      break;
    case FormEvent::Show:
      if (event.spontaneous) break;
      // Shown again: Qt would centre a dialog anew, and a window manager place a window that never
      // asked for a position, or keep an iconified one where it was.
      action.unminimise = (event.state & Qt::WindowMinimized) != 0;
      if (leftAt_.isValid()) {
        action.place = std::exchange(leftAt_, QRect());
      } else if (restore_.isValid() && !(event.state & Qt::WindowMaximized)) {
        // Closed maximised, shown normal: where it was before it was maximised.
        action.place = std::exchange(restore_, QRect());
      }
      if (action.place) Remember(*action.place, false);
      break;
    case FormEvent::ProgramBounds:
      leftAt_ = restore_ = putBack_ = QRect();
      normals_.clear();
      Remember(event.client, true);
      break;
    case FormEvent::ProgramPlace:
      // One edge or size set while the window is hidden: the others stay where it was left, so the
      // window goes back there before the program's value is applied.
      if (leftAt_.isValid()) action.place = std::exchange(leftAt_, QRect());
      break;
    case FormEvent::ProgramSize:
      if (leftAt_.isValid()) leftAt_.setSize(event.client.size());
      break;
    case FormEvent::Input:
      ++inputs_;
      break;
  }
  return action;
}

QRect FormPlace::Normal(const QRect& client, Qt::WindowStates state, const QRect& qtNormal) const {
  if (leftAt_.isValid()) return leftAt_;
  if ((state & Qt::WindowMaximized) && restore_.isValid()) return restore_;
  if ((state & Qt::WindowMinimized) && !(state & Qt::WindowMaximized) && !normals_.empty())
    return LastNormal();
  if ((state & kSpecial) && qtNormal.isValid()) return qtNormal;
  return client;
}

}  // namespace classlib
