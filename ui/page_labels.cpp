#include "ui/page_labels.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>
#include <vector>

#include "theme/theme.h"

namespace kivui {

namespace {

// A word-wrapped label asks its text to be laid out again at each width a
// layout tries; the same width asked again gives the height already found,
// as long as nothing the height depends on has changed.
class WrappedLabel : public QLabel {
 public:
  int heightForWidth(int width) const override {
    Inputs now{text(), textFormat(), font(), contentsMargins(), alignment(), margin(), indent(), wordWrap()};
    if (!(now == found_for_)) {
      heights_.clear();
      found_for_ = std::move(now);
    }
    for (const auto& [w, h] : heights_)
      if (w == width) return h;
    const int h = QLabel::heightForWidth(width);
    if (heights_.size() >= 16) heights_.erase(heights_.begin());
    heights_.push_back({width, h});
    return h;
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::FontChange:
      case QEvent::ApplicationFontChange:
      case QEvent::StyleChange:
      case QEvent::Polish:
      case QEvent::ContentsRectChange:
      case QEvent::LayoutDirectionChange:
      case QEvent::ScreenChangeInternal: heights_.clear(); break;
      default: break;
    }
    return QLabel::event(event);
  }

 private:
  // What the height for a width depends on.
  struct Inputs {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QFont font;
    QMargins margins;
    Qt::Alignment align;
    int margin = 0;
    int indent = -1;
    bool wrap = false;
    bool operator==(const Inputs&) const = default;
  };

  mutable std::vector<std::pair<int, int>> heights_;  // for found_for_
  mutable Inputs found_for_;
};

}  // namespace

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
  auto* label = new WrappedLabel;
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
  if (small) out += QStringLiteral("; font-size:") + QString::number(theme::text_px(11)) + QStringLiteral("px");
  out += QStringLiteral(";'>");
  return out;
}

}  // namespace kivui
