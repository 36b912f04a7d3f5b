#include "theme/drawn_accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace kivui {

namespace {

constexpr char kRole[] = "kivDrawnRole";
constexpr char kValue[] = "kivDrawnValue";
constexpr char kTab[] = "kivTab";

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

QAccessibleInterface* drawn_factory(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (w == nullptr) return nullptr;
  if (w->property(kTab).toBool()) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return new TabAccessible(b);
  }
  const QVariant role = w->property(kRole);
  if (!role.isValid()) return nullptr;
  return new DrawnAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
}

// A drop-down box as Qt describes it elsewhere (its list as its child, the
// line of an editable one as the second, open and press as actions), with
// its own name.
class DropDownAccessible : public QAccessibleWidget {
 public:
  explicit DropDownAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("activated(int)"));
    // The line of an editable box is a stop of its own: it takes the box's
    // name.
    if (box->isEditable() && box->lineEdit()->accessibleName().isEmpty())
      box->lineEdit()->setAccessibleName(QAccessibleWidget::text(QAccessible::Name));
  }
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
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
};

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
    return true;
  }();
  (void)installed;
}

void describe_as_tab(QAbstractButton& button) {
  install_drawn_factory();
  button.setProperty(kTab, true);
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
