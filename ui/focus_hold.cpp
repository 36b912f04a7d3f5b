#include "ui/focus_hold.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

namespace kivui {

namespace {

// While the hold turns controls off or back on: a control nobody can see
// (a hidden scroll bar, a closed list) tells screen readers nothing of it,
// nor does a part that takes no input whether on or off (a label, also one
// read by keys, a frame around controls). Turned off and on again, each ends
// as it was, and the few dozen events they sent made Orca's queue overflow,
// so that it dropped the job's outcome said right after.
QAccessible::UpdateHandler passed_on = nullptr;

bool takes_no_input(const QWidget& w) {
  return qobject_cast<const QLabel*>(&w) != nullptr ||
         (w.focusPolicy() == Qt::NoFocus && qobject_cast<const QAbstractButton*>(&w) == nullptr);
}

void leave_out_hidden(QAccessibleEvent* event) {
  if (event->type() == QAccessible::StateChanged)
    if (auto* w = qobject_cast<QWidget*>(event->object()); w != nullptr && (!w->isVisible() || takes_no_input(*w)))
      return;
  QAccessible::installUpdateHandler(passed_on);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(leave_out_hidden);
}

class HiddenLeftOut {
 public:
  HiddenLeftOut() { passed_on = QAccessible::installUpdateHandler(leave_out_hidden); }
  ~HiddenLeftOut() { QAccessible::installUpdateHandler(passed_on); }
  HiddenLeftOut(const HiddenLeftOut&) = delete;
  HiddenLeftOut& operator=(const HiddenLeftOut&) = delete;
};

}  // namespace

void FocusHold::turn_off(QWidget* w) {
  // A hidden part takes no focus, and each control turned off tells screen
  // readers so: the window's other pages are left alone (turned off, their
  // hundreds of controls flooded a screen reader, which then dropped what
  // came next).
  if (w == nullptr || w->isWindow() || !w->isEnabled() || w->isHidden()) return;
  w->setEnabled(false);
  turned_off_.emplace_back(w);
}

void FocusHold::hold(QWidget* control, const std::vector<QWidget*>& parts) {
  release();
  const HiddenLeftOut quiet;
  for (QWidget* part : parts) {
    if (control == nullptr || (control != part && !part->isAncestorOf(control))) {
      turn_off(part);
      continue;
    }
    // Every sibling along the way from the control up to the part.
    for (QWidget* w = control; w != part; w = w->parentWidget())
      for (QObject* o : w->parentWidget()->children())
        if (auto* sibling = qobject_cast<QWidget*>(o); sibling != nullptr && sibling != w) turn_off(sibling);
    held_ = control;
    control->installEventFilter(this);
  }
}

void FocusHold::release() {
  if (held_ != nullptr) held_->removeEventFilter(this);
  held_ = nullptr;
  const HiddenLeftOut quiet;
  // Back on in the reverse order, the widgets that hold others last.
  for (auto it = turned_off_.rbegin(); it != turned_off_.rend(); ++it)
    if (*it != nullptr) (*it)->setEnabled(true);
  turned_off_.clear();
}

bool FocusHold::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu: return true;
    default: return QObject::eventFilter(watched, event);
  }
}

}  // namespace kivui
