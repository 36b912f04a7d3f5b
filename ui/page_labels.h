// The label helpers every page of the main window is built with: the page
// frame with its title, plain and rich labels, and the opening of a coloured
// span for rich texts. UI thread only.
#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kivui {

// Names the page "page" and gives it a vertical layout (margins 28, 24, 28,
// 24; spacing 12) holding the title ("pageTitle") and, when the lead is not
// empty, the lead ("pageLead"). Returns that layout.
QVBoxLayout* page_frame(QWidget& page, const QString& title, const QString& lead);

// A new label showing the text as plain text, word-wrapped and selectable
// with the mouse; named when a name is given.
QLabel* plain_label(const QString& text, const char* object_name = nullptr);

// A plain_label made empty, then switched to rich text and given the text.
QLabel* rich_label(const QString& text, const char* object_name = nullptr);

// "<span style='color:#rrggbb;'>", or with "; font-size:11px" (at text_px) before the
// ";'>" when small. The caller appends the content and "</span>".
QString span_open(const QColor& color, bool small);

}  // namespace kivui
