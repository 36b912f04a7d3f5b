/*
 * Keeps the whole string apart from the text the label shows. Setting the string, switching the
 * wrap mode and resizing all end in fit(), which writes the shown text and the tooltip from the
 * string and the current width. The cut is made from the full string, not from what was shown
 * before, so widening the label brings lost letters back.
 */
#include "market/page/elided_label.h"

#include <QFontMetrics>
#include <QTextDocument>

#include <algorithm>

namespace kivui::auc {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Ignored lets a layout give the label less than its text needs; fit() then cuts to the width it
  // got.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

ElidedLabel::~ElidedLabel() = default;

QSize ElidedLabel::sizeHint() const {
  if (wraps_) return QLabel::sizeHint();
  const QMargins m = contentsMargins();
  const int w = m.left() + m.right() + QFontMetrics(font()).horizontalAdvance(full_text_) + 2 * margin() + 4;
  return {w, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  QSize s = QLabel::minimumSizeHint();
  s.setWidth(24);
  return s;
}

void ElidedLabel::set_full_text(const QString& text) {
  full_text_ = text;
  fit();
}

void ElidedLabel::set_wrapping(bool wrap) {
  wraps_ = wrap;
  setWordWrap(wrap);
  setSizePolicy(wrap ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
  fit();
}

void ElidedLabel::fit() {
  if (wraps_) {
    if (text() != full_text_) setText(full_text_);
    setToolTip(QString());
    return;
  }
  const int available = std::max(contentsRect().width() - 2 * margin(), 0);
  const QString e = QFontMetrics(font()).elidedText(full_text_, Qt::ElideRight, available);
  if (text() != e) setText(e);
  // The whole text may come from outside (house names, notes): the tooltip
  // shows it as plain text, never as markup.
  setToolTip(e == full_text_ ? QString() : Qt::convertFromPlainText(full_text_, Qt::WhiteSpaceNoWrap));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

}  // namespace kivui::auc
