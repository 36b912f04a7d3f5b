// Reaching a page's widgets from tests, benchmarks and kivtool commands: by
// the object names the page gives them, or by a button's text.
#pragma once

#include <QList>
#include <QObject>
#include <QPushButton>
#include <QString>

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace kivtest {

// The descendant of root of type T called name. Throws when there is none,
// so that a renamed widget fails its caller plainly instead of crashing it.
template <class T>
T* part(const QObject& root, const QString& name) {
  T* found = root.findChild<T*>(name);
  if (found == nullptr) throw std::logic_error("no widget called \"" + name.toStdString() + "\"");
  return found;
}

// The first descendant of root of class T, whatever its name (for a page's
// view classes, of which there is one each). The project's widget classes
// carry no meta-object of their own, so the class is told by dynamic_cast,
// not by findChild. Throws when there is none.
template <class T>
T* part(const QObject& root) {
  for (QObject* child : root.findChildren<QObject*>())
    if (auto* found = dynamic_cast<T*>(child)) return found;
  throw std::logic_error(std::string("no part of class ") + typeid(T).name());
}

// The push button among root's descendants that shows text. Throws when
// there is none.
inline QPushButton* button_with_text(const QObject& root, const QString& text) {
  for (QPushButton* b : root.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  throw std::logic_error("no button \"" + text.toStdString() + "\"");
}

}  // namespace kivtest
