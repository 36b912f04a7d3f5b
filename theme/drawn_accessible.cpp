#include "theme/drawn_accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace kivui {

namespace {

constexpr char kRole[] = "kivDrawnRole";
constexpr char kValue[] = "kivDrawnValue";
constexpr char kTab[] = "kivTab";
constexpr char kPanel[] = "kivPanel";

// The widget's role and value text as the widget keeps them.
class DrawnAccessible : public QAccessibleWidget {
 public:
  DrawnAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return drawn_value(*widget());
    return QAccessibleWidget::text(t);
  }
};

// A sub-tab: a checkable button told as a tab, pressed to show its view.
class TabAccessible : public QAccessibleWidget {
 public:
  explicit TabAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::PageTab) {}
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) {
      // The button's text without its shortcut marks ("&&" shows one "&").
      s = button()->text();
      s.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
      s.replace(QChar(1), QLatin1Char('&'));
    }
    return s;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = button()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) button()->click();
  }
};

// A part read by keys that holds only texts (a card): a panel whose
// description is the texts it shows now, so that a screen reader stopping
// on it reads them (a bare frame is read by its name alone).
class PanelAccessible : public QAccessibleWidget {
 public:
  explicit PanelAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t != QAccessible::Description || !s.isEmpty()) return s;
    const QString name = QAccessibleWidget::text(QAccessible::Name).trimmed();
    QStringList lines;
    for (QLabel* label : widget()->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(widget())) continue;
      QAccessibleInterface* at = QAccessible::queryAccessibleInterface(label);
      const QString line = at != nullptr ? at->text(QAccessible::Name).trimmed() : label->text().trimmed();
      if (!line.isEmpty() && !(lines.isEmpty() && line == name)) lines << line;
    }
    return lines.join(QLatin1Char('\n'));
  }
};

QAccessibleInterface* drawn_factory(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (w == nullptr) return nullptr;
  if (w->property(kTab).toBool()) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return new TabAccessible(b);
  }
  if (w->property(kPanel).toBool()) return new PanelAccessible(w);
  const QVariant role = w->property(kRole);
  if (!role.isValid()) return nullptr;
  return new DrawnAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
}

constexpr char kToldChoice[] = "kivToldChoice";

// The choice a drop-down box shows: the line of an editable one, else the
// current item's text.
QString choice_of(const QComboBox& box) {
  return box.isEditable() && box.lineEdit() != nullptr ? box.lineEdit()->text() : box.currentText();
}

// Tells assistive tools that the box's choice moved, as the new choice
// put in as the box's text. Orca 43 speaks text put into a box that cannot
// be typed in only when the text put in is selected (as the whole choice of
// a box is here); a removal told before it would be spoken as "selection
// deleted", so the old choice goes without a word.
void tell_choice_changed(QComboBox& box) {
  const QString before = box.property(kToldChoice).toString();
  const QString now = choice_of(box);
  if (before == now) return;
  box.setProperty(kToldChoice, now);
  // An emptied box that cannot be typed in says nothing (a removal would
  // be spoken as "selection deleted").
  if (!QAccessible::isActive() || (now.isEmpty() && !box.isEditable())) return;
  if (box.isEditable()) {
    QAccessibleTextUpdateEvent event(&box, 0, before, now);
    event.setCursorPosition(0);
    QAccessible::updateAccessibility(&event);
  } else {
    QAccessibleTextInsertEvent event(&box, 0, now);
    event.setCursorPosition(0);
    QAccessible::updateAccessibility(&event);
  }
}

// The box's list marks the current choice alone as selected, also while it
// is closed (Qt moves the list's mark only as the list opens). Quietly: the
// closed list tells no one (a screen reader asking finds the mark), since a
// list's selection moved is sent to screen readers as events of their own
// (a box filled anew would send dozens, and Orca drops what it is about to
// say when too many wait); its current item is left to the opening, as a
// list's current item moved is told as a focus on it.
void mark_current_in_list(QComboBox& box) {
  QAbstractItemView* list = box.view();
  QItemSelectionModel* marks = list != nullptr ? list->selectionModel() : nullptr;
  if (marks == nullptr || list->isVisible()) return;
  const QModelIndex at = box.model()->index(box.currentIndex(), box.modelColumn(), box.rootModelIndex());
  const QSignalBlocker quiet(marks);
  if (at.isValid())
    marks->select(at, QItemSelectionModel::ClearAndSelect);
  else
    marks->clearSelection();
}

// A drop-down box as Qt describes it elsewhere (its list as its child, the
// line of an editable one as the second, open and press as actions), with
// its own name and its choice as its text: screen readers on Linux read a
// box's choice from its text (or its list's selected item), not from a
// value.
class DropDownAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit DropDownAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("activated(int)"));
    // The line of an editable box is a stop of its own: it takes the box's
    // name.
    if (box->isEditable() && box->lineEdit()->accessibleName().isEmpty())
      box->lineEdit()->setAccessibleName(QAccessibleWidget::text(QAccessible::Name));
    box->setProperty(kToldChoice, choice_of(*box));
    mark_current_in_list(*box);
    QObject::connect(box, &QComboBox::currentTextChanged, box, [box] { tell_choice_changed(*box); });
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { mark_current_in_list(*box); });
  }
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return choice_of(*box());
    // The name: the box's own, else its label's (QAccessibleWidget reads
    // the buddy); the choice only when the box has neither.
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.trimmed().isEmpty()) s = text(QAccessible::Value);
    return s;
  }
  int childCount() const override { return box()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
    if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child->object() == box()->view()) return 0;
    if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
    return -1;
  }
  QAccessibleInterface* focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& name) override {
    if (name == showMenuAction() || name == pressAction()) box()->showPopup();
  }

  // The choice as read-only text, selected whole in a box that cannot be
  // typed in (the line of an editable one has its own selection).
  void selection(int index, int* start, int* end) const override {
    *start = 0;
    *end = index == 0 ? selectionCount() * characterCount() : 0;
  }
  int selectionCount() const override { return box()->isEditable() || characterCount() == 0 ? 0 : 1; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString s = choice_of(*box());
    if (end < 0 || end > s.size()) end = static_cast<int>(s.size());
    start = std::clamp(start, 0, end);
    return s.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(choice_of(*box()).size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }
};

// Qt tells a drop-down box's new choice as a change of its name and of its
// selection (its name was its choice); a box named by its label tells it as
// its text put in (tell_choice_changed), which screen readers speak, so
// Qt's two events of no use are left out: a page filling its boxes anew
// sent dozens, and Orca drops what it is about to say when too many wait.
QAccessible::UpdateHandler before_boxes = nullptr;

void leave_out_box_values(QAccessibleEvent* event) {
  if (event->type() == QAccessible::ValueChanged && QAccessible::isActive())
    if (auto* box = qobject_cast<QComboBox*>(event->object()); box != nullptr && !box->isEditable())
      if (QAccessibleInterface* at = QAccessible::queryAccessibleInterface(box);
          at != nullptr && at->text(QAccessible::Name) != choice_of(*box))
        return;
  QAccessible::installUpdateHandler(before_boxes);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(leave_out_box_values);
}

QAccessibleInterface* drop_down_factory(const QString& class_name, QObject* object) {
  auto* box = qobject_cast<QComboBox*>(object);
  if (box == nullptr || class_name != QLatin1String("QComboBox")) return nullptr;
  return new DropDownAccessible(box);
}

void install_drawn_factory() {
  static const bool installed = [] {
    QAccessible::installFactory(drawn_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace

void name_drop_down_boxes() {
  static const bool installed = [] {
    QAccessible::installFactory(drop_down_factory);
    before_boxes = QAccessible::installUpdateHandler(leave_out_box_values);
    return true;
  }();
  (void)installed;
}

void describe_as_tab(QAbstractButton& button, const QString& text) {
  install_drawn_factory();
  button.setProperty(kTab, true);
  button.setCheckable(true);
  button.setText(text);
}

void describe_as_panel(QWidget& part) {
  install_drawn_factory();
  part.setProperty(kPanel, true);
}

void describe_drawn_widget(QWidget& widget, QAccessible::Role role, const QString& name) {
  install_drawn_factory();
  widget.setProperty(kRole, static_cast<int>(role));
  widget.setAccessibleName(name);
}

void set_drawn_value(QWidget& widget, const QString& value) {
  if (widget.property(kValue).toString() == value) return;
  widget.setProperty(kValue, value);
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(&widget, value);
    QAccessible::updateAccessibility(&event);
  }
}

bool is_drawn_widget(const QWidget& widget) { return widget.property(kRole).isValid(); }

QString drawn_value(const QWidget& widget) { return widget.property(kValue).toString(); }

}  // namespace kivui
