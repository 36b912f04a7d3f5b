#include "ui/page_fit.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kivui {

namespace {

constexpr char kColumnCapName[] = "kivColumnCap";

// Rows looked at for a column's longest word; as many as a view sizes its
// columns by.
constexpr int kRowsMeasured = 1000;

// A line may break after a slash, a backslash or an underscore too, so a
// folder path or a stamp wraps instead of being cut short.
QString breakable(QString text) {
  static const QChar kBreak(0x200B);  // zero-width space
  for (int i = text.size() - 1; i >= 0; --i) {
    const QChar c = text.at(i);
    if ((c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('_')) && i + 1 < text.size())
      text.insert(i + 1, kBreak);
  }
  return text;
}

// Shows the texts of a wrapping table with those extra breaks.
class BreakableTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    return breakable(QStyledItemDelegate::displayText(value, locale));
  }
};

// The width a cell of the column needs for its longest unbreakable piece,
// padding and grid line included.
int widest_word(const QTableView& table, int column) {
  const QAbstractItemModel* model = table.model();
  if (model == nullptr) return 0;
  const int grid = table.showGrid() ? 1 : 0;
  int widest = 0;
  const int rows = std::min(model->rowCount(), kRowsMeasured);
  for (int r = 0; r < rows; ++r)
    widest = std::max(widest, wrapped_cell_size(table, model->index(r, column), 1).width() + grid);
  return widest;
}

// Re-fits a view's columns whenever its viewport changes size.
class ColumnCap : public QObject {
 public:
  ColumnCap(QAbstractItemView& view, std::vector<double> shares, int first_width)
      : QObject(&view), view_(view), viewport_(view.viewport()), shares_(std::move(shares)), first_width_(first_width) {
    setObjectName(QString::fromUtf8(kColumnCapName));
    viewport_->installEventFilter(this);
    // The last column's width follows the view's later in the same resize.
    if (auto* table = qobject_cast<QTableView*>(&view))
      connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { refit_rows(); });
  }

  // The rows of a wrapping table follow the columns' widths, once all of
  // them are settled: each as tall as its tallest text wrapped in its cell,
  // as the cell's delegate lays it out.
  void refit_rows() {
    auto* table = qobject_cast<QTableView*>(&view_);
    if (table == nullptr || !table->wordWrap() || rows_pending_) return;
    rows_pending_ = true;
    QTimer::singleShot(0, this, [this, table] {
      rows_pending_ = false;
      const QAbstractItemModel* model = table->model();
      if (model == nullptr) return;
      const int grid = table->showGrid() ? 1 : 0;
      for (int r = 0; r < model->rowCount(); ++r) {
        int height = table->verticalHeader()->minimumSectionSize();
        for (int c = 0; c < model->columnCount(); ++c) {
          if (table->isColumnHidden(c)) continue;
          height = std::max(
              height, wrapped_cell_size(*table, model->index(r, c), table->columnWidth(c) - grid).height() + grid);
        }
        table->setRowHeight(r, height);
      }
    });
  }

  void fit() {
    const int room = viewport_->width();
    if (room <= 0) return;
    if (auto* tree = qobject_cast<QTreeView*>(&view_)) {
      tree->setColumnWidth(0, std::min(first_width_, room / 2));
      return;
    }
    auto* table = qobject_cast<QTableView*>(&view_);
    if (table == nullptr) return;
    QHeaderView* header = table->horizontalHeader();
    const int last = header->count() - 1;
    if (last < 0) return;
    const auto wanted_of = [&](int col) {
      return std::max(view_.sizeHintForColumn(col), header->sectionSizeHint(col));
    };
    std::vector<int> wanted, width;
    for (std::size_t c = 0; c < shares_.size() && static_cast<int>(c) < last; ++c) {
      const int col = static_cast<int>(c);
      wanted.push_back(wanted_of(col));
      // A column that wraps is never narrower than its longest word: a word
      // cut in two or shortened is not read.
      const int floor = table->wordWrap() ? std::min(wanted.back(), widest_word(*table, col)) : 0;
      width.push_back(std::max(floor, std::min(wanted.back(), static_cast<int>(room * shares_[c]))));
    }
    // The room the capped columns leave, beyond what the last one needs (at
    // most half the view: its texts wrap), goes to the capped ones in their
    // order, so names are whole before the last column grows.
    int spare = room - std::min(wanted_of(last), room / 2);
    for (const int w : width) spare -= w;
    for (std::size_t c = 0; c < width.size() && spare > 0; ++c) {
      const int more = std::min(spare, wanted[c] - width[c]);
      width[c] += more;
      spare -= more;
    }
    for (std::size_t c = 0; c < width.size(); ++c) table->setColumnWidth(static_cast<int>(c), width[c]);
    refit_rows();
  }

 protected:
  // The viewport is known from the start: the filter also sees its events
  // while the view is being destroyed, when the view must not be asked.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport_ && event->type() == QEvent::Resize) fit();
    return false;
  }

 private:
  QAbstractItemView& view_;
  QWidget* viewport_;
  std::vector<double> shares_;
  int first_width_ = 0;
  bool rows_pending_ = false;
};

QTextOption wrap_option() {
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// The height of the text wrapped at words (or anywhere, for a word longer
// than the room) into the given width.
int wrapped_height(const QFont& font, const QString& text, int width) {
  QTextLayout layout(text, font);
  layout.setTextOption(wrap_option());
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(height));
}

// Gives a picker the whole current text as its tooltip just before one is
// shown (the pages fill some pickers with their signals blocked).
class WholeTextTip : public QObject {
 public:
  explicit WholeTextTip(QComboBox& choice) : QObject(&choice), choice_(choice) {
    setObjectName(QString::fromUtf8(kWholeTextTipName));
    choice.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &choice_ && event->type() == QEvent::ToolTip) choice_.setToolTip(choice_.currentText());
    return false;
  }

 private:
  QComboBox& choice_;
};

}  // namespace

QSize wrapped_cell_size(const QAbstractItemView& view, const QModelIndex& index, int width) {
  const QVariant value = index.data(Qt::DisplayRole);
  QString text = value.toString();
  if (auto* styled = qobject_cast<QStyledItemDelegate*>(view.itemDelegateForIndex(index)))
    text = styled->displayText(value, view.locale());
  const QVariant font_data = index.data(Qt::FontRole);
  const QFont font = font_data.isValid() ? qvariant_cast<QFont>(font_data) : view.font();
  // The cell's padding and margins: what the view's own measure of the text
  // on one line adds to it.
  const QSize one_line = view.sizeHintForIndex(index);
  // The text as the view wraps it: at word boundaries (and the breaks its
  // delegate adds), a longer word running past the room.
  const auto lay_out = [&](qreal room, qreal& widest) {
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    qreal height = 0;
    widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room);
      line.setPosition(QPointF(0, height));
      height += line.height();
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return height;
  };
  qreal natural = 0;
  const qreal natural_height = lay_out(1e6, natural);
  const int extra_w = std::max(0, one_line.width() - static_cast<int>(std::ceil(natural)));
  const int extra_h = std::max(0, one_line.height() - static_cast<int>(std::ceil(natural_height)));
  qreal widest = 0;
  const qreal height = lay_out(std::max(1, width - extra_w), widest);
  return QSize(static_cast<int>(std::ceil(widest)) + extra_w, static_cast<int>(std::ceil(height)) + extra_h);
}

void shrinkable_choice(QComboBox& choice, int min_width, int preferred_width) {
  choice.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The arrow and the frame take about 40 pixels of the preferred width.
  const int chars = std::max(4, (preferred_width - 40) / std::max(1, choice.fontMetrics().averageCharWidth()));
  choice.setMinimumContentsLength(chars);
  choice.setMinimumWidth(min_width);
  choice.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QComboBox* c = &choice;
  QObject::connect(c, &QComboBox::currentTextChanged, c, [c](const QString& text) { c->setToolTip(text); });
  new WholeTextTip(choice);
}

void cap_columns(QTableView& table, const std::vector<double>& shares) {
  QHeaderView* header = table.horizontalHeader();
  for (int c = 0; c + 1 < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::Interactive);
  header->setSectionResizeMode(header->count() - 1, QHeaderView::Stretch);
  table.setItemDelegate(new BreakableTextDelegate(&table));
  new ColumnCap(table, shares, 0);
}

void refit_columns(QTableView& table) {
  if (auto* cap = table.findChild<ColumnCap*>(QString::fromUtf8(kColumnCapName), Qt::FindDirectChildrenOnly))
    cap->fit();
}

void cap_first_column(QTreeView& tree, int width) {
  tree.header()->setStretchLastSection(true);
  tree.setColumnWidth(0, width);
  new ColumnCap(tree, {}, width);
}

// ---- WrapCheckBox ---------------------------------------------------------------

WrapCheckBox::WrapCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrapCheckBox::text_left() const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
}

int WrapCheckBox::line_height() const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  return std::max(fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this)) + 2;
}

QSize WrapCheckBox::sizeHint() const {
  const int w = text_left() + fontMetrics().horizontalAdvance(text()) + 4;
  return QSize(w, heightForWidth(w));
}

QSize WrapCheckBox::minimumSizeHint() const {
  const int w = text_left() + std::min(fontMetrics().horizontalAdvance(text()) + 4, 120);
  return QSize(w, line_height());
}

bool WrapCheckBox::hasHeightForWidth() const { return true; }

int WrapCheckBox::heightForWidth(int width) const {
  const int room = std::max(1, width - text_left());
  return std::max(line_height(), wrapped_height(font(), text(), room) + 2);
}

void WrapCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  // The indicator, beside the first line.
  QStyleOptionButton box = opt;
  box.text.clear();
  box.rect.setHeight(line_height());
  box.rect.setWidth(text_left());
  p.drawControl(QStyle::CE_CheckBox, box);
  // The text, wrapped in the rest of the width.
  const QRectF text_rect(text_left(), 1, width() - text_left(), height() - 1);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(text_rect, text(), wrap_option());
}

bool WrapCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace kivui
