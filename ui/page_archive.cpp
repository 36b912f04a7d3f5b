/*
 * Shows the archived deaths and sessions in two tables of the same make, under a status text and a
 * button for looking again. The constructor leaves the tables empty; show_archive fills them and
 * the status from the core, and can be called again at any later refresh. The button updates the
 * core first, then has the host show its pages again, and last runs the archive check if one was
 * set.
 */
#include "ui/page_archive.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

#include "theme/page_helpers.h"
#include "theme/table_accessible.h"
#include "theme/theme.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {}  // namespace

QTableWidget* make_archive_table() {
  auto* table = new TableWidget(0, 4);
  table->setHorizontalHeaderLabels(
      {QStringLiteral("When"), QStringLiteral("Who"), QStringLiteral("Game"), QStringLiteral("What")});
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Without sideways scrolling, text wider than its column can only be read because it wraps.
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setWordWrap(true);
  table->verticalHeader()->hide();
  // When, Who and Game take their contents' width, but give way to "What"
  // when the page is narrow.
  cap_columns(*table, {0.22, 0.2, 0.14});
  return table;
}

// Replaces the table's whole contents. Setting the row count first drops surplus rows and makes
// room for new ones, since an item set outside the table's range is not taken; the table owns the
// items and deletes those it replaces. An empty list leaves just the header.
void fill_archive_table(QTableWidget& table, const std::vector<kiv::ArchiveRow>& rows) {
  table.setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const kiv::ArchiveRow& row = rows[static_cast<std::size_t>(i)];
    QString tip;
    // The span makes Qt treat the tip as rich text, which wraps when long; escaping keeps any
    // markup characters in the stored text visible as typed.
    if (!row.since.empty())
      tip = QStringLiteral("<span>") +
            (QStringLiteral("In Dovrane Kiv's archive since ") + text_of(row.since)).toHtmlEscaped() +
            QStringLiteral("</span>");
    const QString cells[4] = {row.when.empty() ? QStringLiteral("(no time saved)") : text_of(row.when),
                              text_of(row.who), text_of(row.game), text_of(row.what)};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (!tip.isEmpty()) item->setData(Qt::ToolTipRole, tip);
      table.setItem(i, c, item);
    }
  }
  // Comes after the items are set, because the column widths depend on their contents.
  refit_columns(table);
}

ArchivePage::ArchivePage(PageHost page_host, QWidget* parent) : QWidget(parent), host_(std::move(page_host)) {
  QVBoxLayout* layout = page_frame(
      *this, QStringLiteral("Sessions and deaths"),
      QStringLiteral("Dovrane Kiv keeps its own copy of your Death Log and your Session Summaries, so nothing is "
                     "lost when the game trims its lists. It only reads what the game saved, and only while this "
                     "window is open."));

  auto* row = new QHBoxLayout;
  look_again_ = new QPushButton(QStringLiteral("Look again"));
  look_again_->setObjectName(QStringLiteral("archiveAgain"));
  row->addWidget(look_again_);
  row->addStretch(1);
  layout->addLayout(row);

  status_ = rich_label(QString(), "result");
  layout->addWidget(status_);

  QLabel* deaths_title = plain_label(QStringLiteral("Deaths"), "cardTitle");
  layout->addWidget(deaths_title);
  deaths_ = make_archive_table();
  // Each table is named after its heading, for assistive tools.
  deaths_->setAccessibleName(deaths_title->text());
  layout->addWidget(deaths_, 1);
  QLabel* sessions_title = plain_label(QStringLiteral("Sessions"), "cardTitle");
  layout->addWidget(sessions_title);
  sessions_ = make_archive_table();
  sessions_->setAccessibleName(sessions_title->text());
  layout->addWidget(sessions_, 1);

  connect(look_again_, &QPushButton::clicked, this, [this] {
    // A click during a job is dropped, not queued: the core must not be used from here while the
    // worker has it.
    if (host_.busy()) return;
    host_.core.refresh();
    host_.refresh();
    if (on_check_archive) on_check_archive();
  });
}

void ArchivePage::show_archive() {
  // One view feeds the status and both tables, so they agree with each other.
  const kiv::ArchiveView view = host_.core.archive();
  QString html = words_html(view.words);
  // The callback is optional; without it, or with an empty headline, the status simply has no
  // last-look line.
  const kiv::Words last = on_last_look ? on_last_look() : kiv::Words{};
  if (!last.headline.empty())
    html += QStringLiteral("<br>") + span_open(theme::kInkSoft, false) + QStringLiteral("Last look: ") +
            text_of(last.headline).toHtmlEscaped() + QStringLiteral("</span>");
  status_->setText(html);
  fill_archive_table(*deaths_, view.deaths);
  fill_archive_table(*sessions_, view.sessions);
}

}  // namespace kivui
