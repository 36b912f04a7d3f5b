// What assistive tools (screen readers) are told about a widget that draws
// its content itself, such as a chart or a talent tree: Qt knows no text of
// its own for it, so the widget gives a name (what it is) and a value text
// (what it shows now). UI thread only.
#pragma once

#include <QAccessible>
#include <QString>

class QAbstractButton;
class QWidget;

namespace kivui {

// Makes the widget known to assistive tools in the role, under the name.
// Call it in the widget's constructor, before anything asks Qt about the
// widget.
void describe_drawn_widget(QWidget& widget, QAccessible::Role role, const QString& name);
// The value text the widget shows now; assistive tools are told it changed.
void set_drawn_value(QWidget& widget, const QString& value);
// Makes every drop-down box known by a name of its own (its accessible
// name, else the text of the label set as its buddy) with the choice it
// shows as its value and its text (Qt on Linux gives the choice as the
// name, and screen readers read a box's choice from its text); a change of
// choice is told as a change of that text (Qt's own change of name and
// selection is left out for a box named by its label). theme::apply calls
// it.
void name_drop_down_boxes();
// Makes a checkable button that picks one view of a row (a sub-tab) known
// as a tab (not a check box), named by its text, selected while checked, and
// gives it its text. Call it on a button made without text, before anything
// else asks Qt about it: Qt knows a button by the kind it had at the first
// ask (setting a text already asks).
void describe_as_tab(QAbstractButton& button, const QString& text);
// Makes a part that only shows texts and stops the keyboard (a card) known
// as a panel whose description is the texts it shows (unless it has a
// description of its own). Call it before anything asks Qt about the part.
void describe_as_panel(QWidget& part);
// Whether describe_drawn_widget was called for the widget.
bool is_drawn_widget(const QWidget& widget);
// The value text last set (empty when none was).
QString drawn_value(const QWidget& widget);

}  // namespace kivui
