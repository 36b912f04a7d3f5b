#include "ui/focus_hold.h"

#include <QEvent>
#include <QKeyEvent>

namespace kivui {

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
