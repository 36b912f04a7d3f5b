#include "ui/accessible_names.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QWidget>

#include <functional>

#include "theme/drawn_accessible.h"
#include "ui/main_window.h"

namespace kivui {

namespace {

QString role_name(QAccessible::Role role) {
  const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
  return key != nullptr ? QString::fromLatin1(key) : QString::number(static_cast<int>(role));
}

// Views whose children are their cells.
bool holds_cells(QAccessible::Role role) {
  return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree ||
         role == QAccessible::ComboBox || role == QAccessible::PageTabList;
}

bool named(QAccessibleInterface& node) {
  if (node.role() == QAccessible::ComboBox) {
    // On Linux Qt gives a drop-down box the choice it shows as its name; the
    // box needs one of its own or a label.
    const auto* w = qobject_cast<const QWidget*>(node.object());
    return (w != nullptr && !w->accessibleName().trimmed().isEmpty()) || !node.relations(QAccessible::Label).isEmpty();
  }
  return !node.text(QAccessible::Name).trimmed().isEmpty();
}

// Charts and the widgets that draw what they show (talent trees) tell it by
// a value text.
bool drawn(QAccessibleInterface& node) {
  const auto* w = qobject_cast<const QWidget*>(node.object());
  return node.role() == QAccessible::Chart || (w != nullptr && is_drawn_widget(*w));
}

}  // namespace

RowNames check_accessible_names(MainWindow& window) {
  RowNames out;
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
  if (root == nullptr) {
    out.unnamed << QStringLiteral("Window (no accessibility)");
    return out;
  }
  std::function<void(QAccessibleInterface&)> walk = [&](QAccessibleInterface& node) {
    const QAccessible::State state = node.state();
    if (state.invisible) return;
    const QAccessible::Role role = node.role();
    const bool needs_value = drawn(node);
    // What Tab reaches (a label selectable by mouse takes the focus only by
    // a click, and an empty one says nothing).
    const auto* widget = qobject_cast<const QWidget*>(node.object());
    const bool by_tab = state.focusable && (widget == nullptr || (widget->focusPolicy() & Qt::TabFocus) != 0);
    // A label a click can focus is a stop on the accessibility bus, where
    // an empty one says nothing.
    const bool empty_stop =
        role == QAccessible::StaticText && state.focusable && node.text(QAccessible::Name).trimmed().isEmpty();
    // A list or table Tab reaches that holds nothing says nothing either.
    const bool silent = by_tab &&
                        (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree) &&
                        node.childCount() == 0 && node.valueInterface() == nullptr;
    if (empty_stop || silent ||
        ((by_tab || needs_value) &&
         (!named(node) || (needs_value && node.text(QAccessible::Value).trimmed().isEmpty())))) {
      const QObject* o = node.object();
      QString name = o != nullptr ? o->objectName() : QString();
      if (name.isEmpty() && o != nullptr) name = QString::fromLatin1(o->metaObject()->className());
      out.unnamed << role_name(role) + QLatin1Char(' ') + name;
    }
    if (holds_cells(role)) return;
    for (int i = 0; i < node.childCount(); ++i)
      if (QAccessibleInterface* child = node.child(i)) walk(*child);
  };
  walk(*root);
  out.unnamed.removeDuplicates();
  return out;
}

QString names_line(int row, const RowNames& names) {
  QString line = QStringLiteral("row %1 %2").arg(row).arg(QString::fromUtf8(MainWindow::row_title(row)));
  if (!names.ok()) return line + QStringLiteral(" unnamed ") + names.unnamed.join(QStringLiteral(", "));
  return line + QStringLiteral(" ok");
}

}  // namespace kivui
