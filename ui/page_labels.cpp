#include "ui/page_labels.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "theme/theme.h"

namespace kivui {

namespace {

// A word-wrapped, selectable label keeps its text in a text document, and
// QLabel measures that document by laying it out again, shaping every
// word anew, two to five times for each width a layout asks (and about
// ten times for its two size hints). This label measures the same text in a
// document of its own, set up as QLabel sets up its own, laid out once per
// width; a width asked again gives the size already found, as long as
// nothing the size depends on has changed. Labels QLabel measures without a
// document (no selection, plain text) and labels with a buddy are measured
// by QLabel itself.
class WrappedLabel : public QLabel {
 public:
  QSize sizeHint() const override {
    if (!measured_here()) return QLabel::sizeHint();
    (void)minimumSizeHint();
    return hints_->sh;
  }

  QSize minimumSizeHint() const override {
    if (!measured_here()) return QLabel::minimumSizeHint();
    ensurePolished();
    refresh_inputs();
    if (!hints_) {
      Hints h;
      h.sh = size_for(-1);                                  // wrapped: the document's own idea of a good shape
      h.msh.setHeight(size_for(QWIDGETSIZE_MAX).height());  // one line
      h.msh.setWidth(size_for(0).width());                  // the longest word
      if (h.sh.height() < h.msh.height()) h.msh.setHeight(h.sh.height());
      hints_ = h;
    }
    return hints_->msh;
  }

  int heightForWidth(int width) const override {
    if (!measured_here()) return QLabel::heightForWidth(width);
    refresh_inputs();
    return size_for(width).height();
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      // A new font, style, margin or frame shows in the inputs; these do not.
      case QEvent::ApplicationFontChange:
      case QEvent::LayoutDirectionChange:
      case QEvent::ScreenChangeInternal: forget(); break;
      default: break;
    }
    return QLabel::event(event);
  }

 private:
  // What a size depends on.
  struct Inputs {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QFont font;
    QMargins margins;
    Qt::Alignment align;
    int margin = 0;
    int indent = -1;
    int frame = 0;
    bool wrap = false;
    QSize min;
    bool operator==(const Inputs&) const = default;
  };
  struct Hints {
    QSize sh;
    QSize msh;
  };

  // Whether QLabel keeps this text in a document: a text that is rich or
  // selectable. A label with a buddy (its text may carry a shortcut mark) or
  // without text is left to QLabel.
  bool measured_here() const {
    if (text().isEmpty() || buddy() != nullptr) return false;
    return rich(textFormat(), text()) ||
           (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) != 0;
  }

  // Whether the text is shown as rich text (told apart by its markup when
  // the format is left to QLabel).
  static bool rich(Qt::TextFormat format, const QString& text) {
    return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  }

  void forget() const {
    sizes_.clear();
    hints_.reset();
  }

  void refresh_inputs() const {
    Inputs now{text(),   textFormat(), font(),       contentsMargins(), alignment(),
               margin(), indent(),     frameWidth(), wordWrap(),        minimumSize()};
    if (now == inputs_ && doc_) return;
    forget();
    inputs_ = std::move(now);
    if (!doc_) {
      doc_ = std::make_unique<QTextDocument>();
      doc_->setUndoRedoEnabled(false);
    }
    doc_->setDefaultFont(inputs_.font);
    if (rich(inputs_.format, inputs_.text)) {
      doc_->setHtml(inputs_.text);
    } else {
      doc_->setPlainText(inputs_.text);
    }
    QTextOption option = doc_->defaultTextOption();
    option.setAlignment(inputs_.align);
    option.setWrapMode(inputs_.wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    doc_->setDefaultTextOption(option);
    QTextFrameFormat frame = doc_->rootFrame()->frameFormat();
    frame.setMargin(0);
    doc_->rootFrame()->setFrameFormat(frame);
  }

  // The label's size when it is the given width wide (-1: its preferred
  // shape), worked out as QLabel does.
  QSize size_for(int width) const {
    for (const auto& [w, size] : sizes_)
      if (w == width) return size;
    int w = width;
    if (inputs_.min.width() > 0) w = std::max(w, inputs_.min.width());
    const QSize margins(inputs_.margins.left() + inputs_.margins.right(),
                        inputs_.margins.top() + inputs_.margins.bottom());
    int hextra = 2 * inputs_.margin;
    int vextra = hextra;
    const int align = QStyle::visualAlignment(doc_->defaultTextOption().textDirection(), inputs_.align);
    int m = inputs_.indent;
    if (m < 0 && inputs_.frame != 0) m = QFontMetrics(inputs_.font).horizontalAdvance(u'x') - inputs_.margin * 2;
    if (m > 0) {
      if ((align & Qt::AlignLeft) || (align & Qt::AlignRight)) hextra += m;
      if ((align & Qt::AlignTop) || (align & Qt::AlignBottom)) vextra += m;
    }
    if (!inputs_.wrap) {
      doc_->setTextWidth(-1);
    } else if (w >= 0) {
      doc_->setTextWidth(std::max(w - hextra - margins.width(), 0));
    } else {
      doc_->adjustSize();
    }
    const QSizeF laid = doc_->size();
    const QSize text(static_cast<int>(std::ceil(laid.width())), static_cast<int>(std::ceil(laid.height())));
    const QSize size = (QSize(text.width() + hextra, text.height() + vextra) + margins).expandedTo(inputs_.min);
    if (sizes_.size() >= 16) sizes_.erase(sizes_.begin());
    sizes_.push_back({width, size});
    return size;
  }

  mutable Inputs inputs_;
  mutable std::unique_ptr<QTextDocument> doc_;        // the text, measured
  mutable std::vector<std::pair<int, QSize>> sizes_;  // for inputs_, by width asked
  mutable std::optional<Hints> hints_;                // for inputs_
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
