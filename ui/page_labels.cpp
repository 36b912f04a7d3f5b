#include "ui/page_labels.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/theme/theme.h"

namespace kivui {

QVBoxLayout* page_frame(QWidget& page, const QString& title, const QString& lead) {
  page.setObjectName(QStringLiteral("page"));
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(28, 24, 28, 24);
  layout->setSpacing(12);
  layout->addWidget(plain_label(title, "pageTitle"));
  if (!lead.isEmpty()) layout->addWidget(plain_label(lead, "pageLead"));
  return layout;
}

QLabel* plain_label(const QString& text, const char* object_name) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (object_name != nullptr) label->setObjectName(QString::fromUtf8(object_name));
  return label;
}

QLabel* rich_label(const QString& text, const char* object_name) {
  QLabel* label = plain_label(QString(), object_name);
  label->setTextFormat(Qt::RichText);
  label->setText(text);
  return label;
}

QString span_open(const QColor& color, bool small) {
  QString out = QStringLiteral("<span style='color:") + theme::css(color);
  if (small) out += QStringLiteral("; font-size:") + QStringLiteral("11") + QStringLiteral("px");
  out += QStringLiteral(";'>");
  return out;
}

}  // namespace kivui
