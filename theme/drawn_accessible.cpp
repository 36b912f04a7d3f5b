#include "theme/drawn_accessible.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace kivui {

namespace {

constexpr char kRole[] = "kivDrawnRole";
constexpr char kValue[] = "kivDrawnValue";

// The widget's role and value text as the widget keeps them.
class DrawnAccessible : public QAccessibleWidget {
 public:
  DrawnAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return drawn_value(*widget());
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* drawn_factory(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (w == nullptr) return nullptr;
  const QVariant role = w->property(kRole);
  if (!role.isValid()) return nullptr;
  return new DrawnAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void describe_drawn_widget(QWidget& widget, QAccessible::Role role, const QString& name) {
  static const bool installed = [] {
    QAccessible::installFactory(drawn_factory);
    return true;
  }();
  (void)installed;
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
