// What the Auctions page shows, read back as text: the header's buttons,
// house choices and claim menu, the age and footer lines, and the labels of
// the overview, watchlist and portfolio views. Each answers what the widget
// holds now (the full text of a label that cuts its text to fit).
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <optional>

#include "market/page/auctions_page.h"
#include "market/page/elided_label.h"
#include "market/page/overview_view.h"
#include "market/page/portfolio_view.h"
#include "market/page/watchlist_view.h"

namespace kivui::auc {

namespace {

QString full(const ElidedLabel* label) { return label ? label->full_text() : QString(); }
QString plain(const QLabel* label) { return label ? label->text() : QString(); }

}  // namespace

bool AuctionsPage::claim_visible() const { return claim_button_ && !claim_button_->isHidden(); }

bool AuctionsPage::automatic_visible() const { return automatic_button_ && !automatic_button_->isHidden(); }

QStringList AuctionsPage::claim_realms() const {
  QStringList out;
  if (claim_menu_)
    for (const QAction* action : claim_menu_->actions()) out << action->data().toString();
  return out;
}

QString AuctionsPage::your_house_text() const { return full(house_label_); }

QString AuctionsPage::your_house_style() const { return house_label_ ? house_label_->objectName() : QString(); }

QString AuctionsPage::status_text() const { return full(status_label_); }

QString AuctionsPage::age_text() const { return plain(age_label_); }

QString AuctionsPage::footer_text() const { return plain(footer_label_); }

QString AuctionsPage::badge_text() const { return watchlist_view_->badge_text(); }

QStringList AuctionsPage::heat_names() const {
  QStringList out;
  for (const OverviewView::HeatTile& tile : overview_view_->heat_tiles()) out << full(tile.name);
  return out;
}

QStringList AuctionsPage::movers_hints() const {
  QStringList out;
  for (const ElidedLabel* note : overview_view_->mover_notes())
    out << (note && !note->isHidden() ? note->full_text() : QString());
  return out;
}

QStringList AuctionsPage::alert_texts() const { return watchlist_view_->alert_texts(); }

QString AuctionsPage::kpi_text(const QString& key) const {
  if (std::optional<QString> own = overview_view_->kpi_text(key)) return *own;
  return portfolio_view_ ? portfolio_view_->kpi_text(key) : QString();
}

}  // namespace kivui::auc
