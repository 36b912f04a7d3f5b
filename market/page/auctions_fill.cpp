// What the Auctions page shows in its header and market overview (the
// screener, watchlist and portfolio views fill themselves), and the house
// claims of its header.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "market/local_scans.h"
#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/auctions_page.h"
#include "market/page/elided_label.h"
#include "market/page/market_model.h"
#include "market/page/portfolio_view.h"
#include "market/page/screener_view.h"
#include "market/page/terminal_view.h"
#include "ui/theme/theme.h"

namespace kivui::auc {

namespace {

const char kOpenAuctionHouse[] = "Open the auction house in game once so Dovrane can find yours";

QString qs(const std::string& s) { return QString::fromStdString(s); }


QString short_money(double copper) { return QString::fromStdString(kiv::money_short(copper)); }

// A text for a menu entry: an ampersand shows as itself, never as a mnemonic.
QString menu_text(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

QColor blend(const QColor& from, const QColor& to, double t) {
  auto ch = [t](int a, int b) { return static_cast<int>(a + t * (b - a) + 0.5); };
  return QColor(ch(from.red(), to.red()), ch(from.green(), to.green()), ch(from.blue(), to.blue()));
}

}  // namespace

// ---- Header ------------------------------------------------------------------------

void AuctionsPage::fill_header() {
  const QSignalBlocker block_region(region_box);
  const QSignalBlocker block_house(house_box);
  const kiv::AuctionSnapshot* s = snapshot.get();

  if (s) {
    const int r = region_box->findData(qs(s->region));
    region_box->setCurrentIndex(r >= 0 ? r : 0);
  }

  house_box->clear();
  if (s && s->houses && !s->houses->houses.empty()) {
    if (s->house_id.empty()) house_box->addItem(QStringLiteral("Pick an auction house"), QString());
    if (!s->choices.empty()) {
      add_house_header(*this, QStringLiteral("Your houses"));
      for (const kiv::HouseChoice& c : s->choices) house_box->addItem(qs(c.label), "mine:" + qs(c.key));
      add_house_header(*this, QStringLiteral("Other houses"));
    }
    const auto& houses = s->houses->houses;
    const bool any_items =
        std::any_of(houses.begin(), houses.end(), [](const qv::V2HouseInfo& h) { return h.item_count > 0; });
    for (const qv::V2HouseInfo& h : houses) {
      if (any_items && h.item_count <= 0 && h.id != s->house_id) continue;
      QString text = h.name.empty() ? qs(h.id) : qs(h.name);
      const QString faction = qs(h.faction);
      if (!faction.isEmpty() && !text.contains(faction, Qt::CaseInsensitive)) text += " (" + faction + ")";
      house_box->addItem(text, qs(h.id));
    }
    int selected = 0;
    if (!s->house_id.empty()) {
      const QString want = !s->match_key.empty() ? "mine:" + qs(s->match_key) : qs(s->house_id);
      const int found = house_box->findData(want);
      if (found >= 0) selected = found;
    }
    house_box->setCurrentIndex(selected);
    house_box->setEnabled(true);
  } else {
    house_box->addItem(QStringLiteral("No auction houses yet"), QString());
    house_box->setEnabled(false);
  }

  if (!s) {
    house_label->set_full_text(QString());
    claim_button->hide();
    automatic_button->hide();
    age_label->setText(QStringLiteral("No Blizzard data yet"));
    status_label->set_full_text(QStringLiteral("Looking at what Dovrane Kiv already holds..."));
    return;
  }

  age_label->setText(data_age_text(s->updated(), s->next_refresh(), s->now));

  QString status = qs(s->status);
  const char* name = "aucYourHouse";
  QString text;
  if (!s->match_key.empty()) {
    QString label;
    for (const kiv::HouseChoice& c : s->choices)
      if (c.key == s->match_key) label = qs(c.label);
    text = "Your auction house: " + label;
  } else if (!s->house_id.empty() && s->house_guessed) {
    name = "aucYourHouseNone";
    text = QString::fromUtf8("Best guess \u2014 open the auction house once to confirm your house");
  } else if (!s->house_id.empty() && !s->guess_faction.empty()) {
    text = "Your auction house: " + qs(s->guess_faction);
  } else if (!s->house_id.empty()) {
    const qv::V2HouseInfo* h = find_house(*s, s->house_id);
    text = "Other auction house: " + (h && !h->name.empty() ? qs(h->name) : qs(s->house_id));
  } else {
    name = "aucYourHouseNone";
    text = QString::fromLatin1(kOpenAuctionHouse);
    if (status == text) status.clear();
  }
  house_label->setObjectName(QString::fromLatin1(name));
  house_label->set_full_text(text);

  claim_menu->clear();
  const bool claimable = s->viewing_other && !s->house_id.empty();
  if (claimable) {
    const qv::V2HouseInfo* shown = find_house(*s, s->house_id);
    const QString faction = shown ? qs(shown->faction) : QString();
    for (std::size_t i = 0; i < s->realms.size(); ++i) {
      const QString realm = qs(s->realms[i]);
      QAction* a = claim_menu->addAction(menu_text(faction.isEmpty() ? realm : faction + " - " + realm));
      a->setData(realm);
      const int index = static_cast<int>(i);
      connect(a, &QAction::triggered, this, [this, index] { claim_for(index); });
    }
    if (s->realms.empty()) {
      QAction* a = claim_menu->addAction(QStringLiteral("No WoW Forever character found yet"));
      a->setEnabled(false);
    }
  }
  claim_button->setVisible(claimable);
  automatic_button->setVisible(!s->match_key.empty() && s->match_manual);

  house_label->style()->unpolish(house_label);
  house_label->style()->polish(house_label);
  status_label->set_full_text(status);
}

void AuctionsPage::back_to_automatic() {
  if (!snapshot || snapshot->match_key.empty() || !snapshot->match_manual || !callbacks.release_house) return;
  callbacks.release_house(snapshot->match_key);
}

void AuctionsPage::claim_for(int index) {
  const QList<QAction*> actions = claim_menu->actions();
  if (index < 0 || index >= actions.size()) return;
  // The "no character" placeholder names no realm: nothing to claim.
  if (!actions[index]->isEnabled()) return;
  if (!snapshot || snapshot->house_id.empty() || !callbacks.choose_house) return;
  callbacks.choose_house(snapshot->house_id, actions[index]->data().toString().toStdString());
}

// ---- Market Overview -----------------------------------------------------------------

void AuctionsPage::fill_overview() {
  const kiv::AuctionSnapshot* s = snapshot.get();
  const bool totals = s && s->has_summary;
  const bool building = totals && !s->change_24h_ready;
  QString ready;
  if (s) {
    const double t = s->history_start > 0 ? s->history_start : s->updated();
    ready = "24h numbers by about " + when_text(t + 86400, s->now);
  }

  items_value->setText(totals ? count_text(s->item_count) : kNoValue);
  items_note->set_full_text(totals ? count_text(s->listing_count) + " auctions"
                                   : QStringLiteral("No auction house data yet"));
  supply_value->setText(totals ? short_money(s->listed_value) : kNoValue);
  supply_note->set_full_text(totals ? count_text(s->unit_count) + " units listed" : QString());
  turnover_value->setText(totals && s->change_24h_ready ? count_text(s->turnover_units) : kNoValue);
  turnover_note->set_full_text(building ? QStringLiteral("Building history")
                                        : QStringLiteral("Units. An estimate, not trades."));
  if (!totals) {
    breadth_value->setText(kNoValue);
    breadth_note->set_full_text(QString());
  } else if (building) {
    breadth_value->setText(QStringLiteral("Building history"));
    breadth_note->set_full_text(ready);
  } else {
    breadth_value->setText(QString::fromUtf8("\u25B2 ") + count_text(s->rising) + QString::fromUtf8("   \u25BC ") +
                           count_text(s->falling));
    breadth_note->set_full_text(count_text(s->flat) + " unchanged");
  }

  for (std::size_t i = 0; i < heat_tiles.size(); ++i) {
    HeatTile& tile = heat_tiles[i];
    const qv::CategoryHeat* cell = s && i < s->heat.size() ? &s->heat[i] : nullptr;
    QColor colour = kivui::theme::kCardFill;
    if (!cell || cell->items <= 0) {
      tile.change->setText(kNoValue);
      tile.sub[0]->set_full_text(QStringLiteral("Nothing listed"));
      tile.sub[1]->set_full_text(QString());
      tile.sub[2]->set_full_text(QString());
    } else {
      const double c = cell->change_24h;
      if (c != 0 && std::isfinite(c)) {
        const double t = 0.08 + 0.32 * std::min(std::fabs(c) / 6.0, 1.0);
        colour = blend(kivui::theme::kCardFill, c > 0 ? kivui::theme::kUp : kivui::theme::kDown, t);
      }
      tile.change->setText(building ? kNoValue : change_text(c));
      tile.sub[0]->set_full_text("7d " + (s->change_7d_ready ? change_text(cell->change_7d) : kNoValue) + kDot +
                                 count_text(cell->items) + (cell->items == 1 ? " item" : " items"));
      tile.sub[1]->set_full_text("Listed value " + short_money(cell->value));
      QString third;
      if (cell->top_riser != 0) {
        third = "Top: " + qs(s->item_name(cell->top_riser)) + " " + change_text(cell->top_riser_change);
      } else if (cell->top_faller != 0) {
        third = "Weakest: " + qs(s->item_name(cell->top_faller)) + " " + change_text(cell->top_faller_change);
      } else {
        third = building ? QStringLiteral("Building history") : QStringLiteral("No movers in 24h");
      }
      tile.sub[2]->set_full_text(third);
    }
    tile.frame->setStyleSheet("QFrame#aucHeat { background: " + kivui::theme::css(colour) + "; }");
  }

  risers_model->set_rows(s ? s->risers : std::vector<qv::ScreenerRow>{});
  fallers_model->set_rows(s ? s->fallers : std::vector<qv::ScreenerRow>{});
  for (ElidedLabel* note : mover_notes) {
    note->set_full_text(building ? "Building history. " + ready + "." : QString());
    note->setVisible(building);
  }
  const bool a = totals ? s->change_24h_ready : true;
  const bool b = totals ? s->change_7d_ready : true;
  for (MarketModel* m : {risers_model, fallers_model}) m->set_history(a, b);
  terminal_view_->set_history(a, b);
  screener_view_->set_history(a, b);
}

// ---- Portfolio P&L -------------------------------------------------------------------

void AuctionsPage::fill_portfolio() {
  portfolio_view_->set_snapshot(snapshot);
  portfolio_view_->fill();
}

}  // namespace kivui::auc
