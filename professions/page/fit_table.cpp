/*
 * A read-only table that shows all its rows without scroll bars by fixing its own height to the
 * header plus the wrapped rows, leaving the scrolling to the page. Changed column widths are
 * gathered into one later fit, while a new table width fits at once. The flag fitting_ stops a fit
 * from starting another.
 */
#include "professions/page/fit_table.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

#include "theme/table_accessible.h"
#include "theme/theme.h"

namespace kivui::prof {

FitTable::FitTable(QWidget* parent) : QTableWidget(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  // Read by keys: Tab stops here and the arrows scroll the page.
  kivui::theme::read_by_keys(*this);
  setWordWrap(true);
  setAlternatingRowColors(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int) { refit_later(); });
}

FitTable::~FitTable() = default;

void FitTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);  // past QTableView's, which tells every move as the focus
  tell_current_item(*this, current);
}

void FitTable::refit_later() {
  // Many sections can change in one layout pass; the first change queues the fit and the others
  // join it.
  if (fitting_ || refit_pending_) return;
  refit_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    refit_pending_ = false;
    fit();
  });
}

void FitTable::fit() {
  if (fitting_) return;
  fitting_ = true;
  QHeaderView* header = horizontalHeader();
  header->length();  // applies pending section sizes first
  int height = std::max(header->height(), header->sizeHint().height()) + 2 * frameWidth();
  const QFontMetrics metrics(font());
  for (int r = 0; r < rowCount(); ++r) {
    int row_height = 32;
    for (int c = 0; c < columnCount(); ++c) {
      const QTableWidgetItem* it = item(r, c);
      if (!it || it->text().isEmpty()) continue;
      if (header->sectionResizeMode(c) == QHeaderView::ResizeToContents) continue;
      // Leaves 22 pixels for the cell's padding: a 100 pixel column wraps at 78, and a very narrow
      // one at no less than 20.
      const int width = std::max(columnWidth(c), 42) - 22;
      const QRect box = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::AlignLeft | Qt::TextWordWrap, it->text());
      row_height = std::max(row_height, box.height() + 16);
    }
    setRowHeight(r, row_height);
    height += row_height;
  }
  setFixedHeight(height);
  fitting_ = false;
}

void FitTable::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  // The fit changes the height, which brings another resize event; reacting to width alone ends
  // that loop.
  if (event->size().width() != event->oldSize().width()) fit();
}

}  // namespace kivui::prof
