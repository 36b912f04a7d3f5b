// The window's focus rule: whatever gives a control the focus (Tab,
// Shift+Tab, a click, a page after a job), every scroll area around it
// scrolls at once so that the control is seen.
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "theme/drawn_accessible.h"
#include "theme/theme.h"

namespace kivui::theme {

namespace {

// The helper object's name: the rule is installed once per application.
constexpr char kFocusRuleName[] = "kivFocusInView";

// Room kept between the control and the edge it is scrolled to.
constexpr int kMargin = 12;

// The scroll value that shows [start, start + size) in a view `room` long
// scrolled to `now`: unchanged when it is seen whole; the nearer edge with a
// margin when it fits; its start when it is longer than the view, so a
// table's header and first rows or a text's first lines show.
int scrolled_to(int now, int room, int start, int size) {
  if (start >= now && start + size <= now + room) return now;
  if (size + 2 * kMargin <= room) return start < now ? start - kMargin : start + size + kMargin - room;
  if (size <= room) return start - (room - size) / 2;
  return start - std::min(kMargin, std::max(0, room / 8));
}

class FocusRule : public QObject {
 public:
  explicit FocusRule(QApplication& app) : QObject(&app) {
    setObjectName(QString::fromLatin1(kFocusRuleName));
    connect(&app, &QApplication::focusChanged, this, [](QWidget*, QWidget* now) {
      if (now != nullptr) show_in_scroll_areas(*now);
    });
  }
};

// The page's scroll area around a part: the innermost one whose bar moves.
QScrollArea* page_area_of(QWidget& part) {
  for (QWidget* up = part.parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(up);
    if (area != nullptr && area->verticalScrollBar()->maximum() > 0) return area;
  }
  return nullptr;
}

// Keys on a part read by keys move the page around it: the arrows a few
// lines, Page Up and Page Down (Space and Shift+Space too) a view less a
// line, Home and End to the part's start and end.
class ReadByKeys : public QObject {
 public:
  explicit ReadByKeys(QWidget& part) : QObject(&part), part_(part) { part.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &part_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && !(key->key() == Qt::Key_Space && mods == Qt::ShiftModifier)) return false;
    QScrollArea* area = page_area_of(part_);
    if (area == nullptr) return false;
    QScrollBar* bar = area->verticalScrollBar();
    const int line = part_.fontMetrics().height();
    const int page = std::max(line, area->viewport()->height() - line);
    const int top = part_.mapTo(area->widget(), QPoint(0, 0)).y();
    switch (key->key()) {
      case Qt::Key_Down: bar->setValue(bar->value() + 3 * line); break;
      case Qt::Key_Up: bar->setValue(bar->value() - 3 * line); break;
      case Qt::Key_PageDown: bar->setValue(bar->value() + page); break;
      case Qt::Key_PageUp: bar->setValue(bar->value() - page); break;
      case Qt::Key_Space: bar->setValue(bar->value() + (mods == Qt::ShiftModifier ? -page : page)); break;
      case Qt::Key_Home: bar->setValue(top - kMargin); break;
      case Qt::Key_End: bar->setValue(top + part_.height() + kMargin - area->viewport()->height()); break;
      default: return false;
    }
    return true;
  }

 private:
  QWidget& part_;
};

}  // namespace

void read_by_keys(QWidget& part) {
  // A card of texts is read as a panel with its texts, not as a bare frame.
  if (part.metaObject() == &QFrame::staticMetaObject || part.metaObject() == &QWidget::staticMetaObject)
    describe_as_panel(part);
  part.setFocusPolicy(Qt::StrongFocus);
  part.setProperty(kReadingStop, true);
  new ReadByKeys(part);
}

void show_in_scroll_areas(QWidget& control) {
  // From the innermost scroll area out, each brings the control (as far as
  // the area inside it shows it) into its own view.
  for (QWidget* up = control.parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(up);
    if (area == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(&control)) continue;
    QWidget* content = area->widget();
    const QRect at(control.mapTo(content, QPoint(0, 0)), control.size());
    const QSize room = area->viewport()->size();
    QScrollBar* h = area->horizontalScrollBar();
    QScrollBar* v = area->verticalScrollBar();
    h->setValue(scrolled_to(h->value(), room.width(), at.x(), at.width()));
    v->setValue(scrolled_to(v->value(), room.height(), at.y(), at.height()));
  }
}

void keep_focus_in_view(QApplication& app) {
  if (app.findChild<QObject*>(QString::fromLatin1(kFocusRuleName), Qt::FindDirectChildrenOnly) != nullptr) return;
  new FocusRule(app);
}

bool FocusScrollArea::focusNextPrevChild(bool next) {
  // QScrollArea's own step would centre a control taller than the view after
  // the focus rule showed its start.
  return QWidget::focusNextPrevChild(next);
}

}  // namespace kivui::theme
