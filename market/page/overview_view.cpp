// The Auctions page's market overview: its construction and its fill from
// a snapshot (key figures, heat map, movers).
#include "market/page/overview_view.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "market/money_text.h"
#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/elided_label.h"
#include "market/page/market_model.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace {

QString short_money(double copper) { return QString::fromStdString(kiv::money_short(copper)); }

QColor blend(const QColor& from, const QColor& to, double t) {
  auto ch = [t](int a, int b) { return static_cast<int>(a + t * (b - a) + 0.5); };
  return QColor(ch(from.red(), to.red()), ch(from.green(), to.green()), ch(from.blue(), to.blue()));
}

}  // namespace

// Builds every widget once; set_snapshot() later changes only texts, colours and rows, so the
// pointers kept here stay valid for the life of the view.
OverviewView::OverviewView(std::function<void(long long)> open_item, QWidget* parent)
    : QWidget(parent), open_item_(std::move(open_item)) {
  setObjectName(QStringLiteral("aucScrollBody"));
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(10);
  // No width of its own: its cards, tiles and tables narrow with the page
  // (their texts cut with an ellipsis show whole in their tooltips), so the
  // overview fits the window at its smallest size.
  setLayout(layout);

  auto* kpis = new QHBoxLayout;
  kpis->setSpacing(10);
  std::tie(items_value_, items_note_) = add_kpi(kpis, QStringLiteral("ITEMS LISTED"));
  std::tie(supply_value_, supply_note_) = add_kpi(kpis, QStringLiteral("LISTED SUPPLY VALUE"));
  std::tie(turnover_value_, turnover_note_) = add_kpi(kpis, QStringLiteral("EST. TURNOVER (24H)"));
  std::tie(breadth_value_, breadth_note_) = add_kpi(kpis, QStringLiteral("BREADTH (24H)"));
  layout->addLayout(kpis);

  auto* heading = new QHBoxLayout;
  heading->addWidget(section_label(QStringLiteral("Category Heatmap")));
  heading->addWidget(
      elided(QStringLiteral("24-hour change of each category, weighted by listed value. Listings, not sales."),
             "aucNote"),
      1);
  layout->addLayout(heading);

  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  // Tile i sits in row i / 3 and column i % 3, so tile 5 lands in row 1, column 2. set_snapshot()
  // pairs the same i with the snapshot's heat list, so kCategories must keep that list's order and
  // hold at least nine names.
  for (int i = 0; i < 9; ++i) {
    HeatTile tile;
    tile.frame = new HeatFrame;
    tile.frame->setObjectName(QStringLiteral("aucHeat"));
    auto* v = new QVBoxLayout(tile.frame);
    v->setContentsMargins(14, 9, 14, 9);
    v->setSpacing(1);
    auto* line = new QHBoxLayout;
    tile.name = elided(QString::fromUtf8(kCategories[i]), "heatName");
    line->addWidget(tile.name, 1);
    tile.change = plain_label(kNoValue, "heatChange");
    line->addWidget(tile.change);
    v->addLayout(line);
    // The loop takes each pointer by reference, so the new labels are stored in the tile itself
    // before it is copied into heat_tiles_.
    for (auto*& sub : tile.sub) {
      sub = elided(QString(), "heatSub");
      v->addWidget(sub);
    }
    grid->addWidget(tile.frame, i / 3, i % 3);
    heat_tiles_.push_back(tile);
  }
  layout->addLayout(grid);

  auto* movers = new QHBoxLayout;
  movers->setSpacing(10);
  add_movers_card(movers, QStringLiteral("Top Gainers (24h)"), risers_model_, risers_view_);
  add_movers_card(movers, QStringLiteral("Top Losers (24h)"), fallers_model_, fallers_view_);
  // The models can be named only now, because add_movers_card() creates them and hands them back
  // through its reference parameters.
  risers_model_->setObjectName(QStringLiteral("aucRisersModel"));
  fallers_model_->setObjectName(QStringLiteral("aucFallersModel"));
  layout->addLayout(movers, 1);
}

OverviewView::~OverviewView() = default;

// One mover card: title, hidden note, table.
void OverviewView::add_movers_card(QBoxLayout* row, const QString& title, MarketModel*& model, FlexTable*& view) {
  // Sets model and view for the caller and appends the card's note to mover_notes_, so the order
  // of the calls is the order of the notes: gainers first, then losers.
  auto* box = new QVBoxLayout;
  QFrame* frame = card(box, 12, 10, 12, 12, 8);
  box->addWidget(section_label(title));
  ElidedLabel* note = elided(QString(), "aucNote");
  note->hide();
  box->addWidget(note);
  mover_notes_.push_back(note);
  model = new MarketModel(MarketModel::movers_columns(), this);
  view = make_flex_table(model, false);
  view->setAccessibleName(title);
  setup_market_list(view, model, 150);
  view->setMinimumHeight(150);
  box->addWidget(view, 1);
  row->addWidget(frame, 1);
  // The callback is optional, so an empty one leaves a click without effect. Using this as the
  // context ends the connection when the view is destroyed.
  connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (open_item_) open_item_(item_id_of(index));
  });
}

// Refills everything on each call, with a fallback for each part, so nothing from an earlier
// snapshot stays behind. The pointer is used only during the call and is not kept by the view.
void OverviewView::set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap) {
  const kiv::AuctionSnapshot* s = snap.get();
  const bool totals = s && s->has_summary;
  // Three states follow from these flags: no totals, totals with the 24h history still building,
  // and totals with 24h numbers. building implies that s is not null.
  const bool building = totals && !s->change_24h_ready;
  QString ready;
  if (s) {
    // The 24h numbers need a full day of history, so the estimate is the start of the history plus
    // 86400 seconds. With no start recorded, the day is counted from the snapshot's own update
    // time.
    const double t = s->history_start > 0 ? s->history_start : s->updated();
    ready = "24h numbers by about " + when_text(t + 86400, s->now);
  }

  items_value_->setText(totals ? count_text(s->item_count) : kNoValue);
  items_note_->set_full_text(totals ? count_text(s->listing_count) + " auctions"
                                    : QStringLiteral("No auction house data yet"));
  supply_value_->setText(totals ? short_money(s->listed_value) : kNoValue);
  supply_note_->set_full_text(totals ? count_text(s->unit_count) + " units listed" : QString());
  turnover_value_->setText(totals && s->change_24h_ready ? count_text(s->turnover_units) : kNoValue);
  turnover_note_->set_full_text(building ? QStringLiteral("Building history")
                                         : QStringLiteral("Units. An estimate, not trades."));
  if (!totals) {
    breadth_value_->setText(kNoValue);
    breadth_note_->set_full_text(QString());
  } else if (building) {
    breadth_value_->setText(QStringLiteral("Building history"));
    breadth_note_->set_full_text(ready);
  } else {
    // With 12 rising and 7 falling this reads as an up triangle with 12, three spaces, then a down
    // triangle with 7. The unchanged count goes to the note.
    breadth_value_->setText(QString::fromUtf8("\u25B2 ") + count_text(s->rising) + QString::fromUtf8("   \u25BC ") +
                            count_text(s->falling));
    breadth_note_->set_full_text(count_text(s->flat) + " unchanged");
  }

  for (std::size_t i = 0; i < heat_tiles_.size(); ++i) {
    HeatTile& tile = heat_tiles_[i];
    // A null snapshot or a heat list shorter than the tiles gives no cell, and the tile then reads
    // as nothing listed. A cell found here also proves that s is not null for the branch below.
    const qv::CategoryHeat* cell = s && i < s->heat.size() ? &s->heat[i] : nullptr;
    QColor colour = kivui::theme::kCardFill;
    if (!cell || cell->items <= 0) {
      tile.change->setText(kNoValue);
      tile.sub[0]->set_full_text(QStringLiteral("Nothing listed"));
      tile.sub[1]->set_full_text(QString());
      tile.sub[2]->set_full_text(QString());
    } else {
      const double c = cell->change_24h;
      // Zero, NaN and infinite changes keep the plain card colour, as they have no usable
      // direction or strength.
      if (c != 0 && std::isfinite(c)) {
        // The tint grows with the size of the change and stops at 6: a change of 3 gives 0.08 +
        // 0.32 * 0.5 = 0.24, and 6 or more gives 0.40. The 0.08 base keeps even a tiny change
        // apart from an unchanged tile.
        const double t = 0.08 + 0.32 * std::min(std::fabs(c) / 6.0, 1.0);
        colour = blend(kivui::theme::kCardFill, c > 0 ? kivui::theme::kUp : kivui::theme::kDown, t);
      }
      tile.change->setText(building ? kNoValue : change_text(c));
      // The 7-day change has its own ready flag, so it can be missing while the 24h one is shown.
      tile.sub[0]->set_full_text("7d " + (s->change_7d_ready ? change_text(cell->change_7d) : kNoValue) + kDot +
                                 count_text(cell->items) + (cell->items == 1 ? " item" : " items"));
      tile.sub[1]->set_full_text("Listed value " + short_money(cell->value));
      QString third;
      // An item id of 0 means there is none. A riser takes precedence, and the weakest item is
      // named only when nothing rose.
      if (cell->top_riser != 0) {
        third = "Top: " + text_of(s->item_name(cell->top_riser)) + " " + change_text(cell->top_riser_change);
      } else if (cell->top_faller != 0) {
        third = "Weakest: " + text_of(s->item_name(cell->top_faller)) + " " + change_text(cell->top_faller_change);
      } else {
        third = building ? QStringLiteral("Building history") : QStringLiteral("No movers in 24h");
      }
      tile.sub[2]->set_full_text(third);
    }
    // The selector must match the object name given in the constructor, or the colour would not
    // apply. It also keeps the background off the labels inside the frame. Both branches reach
    // this line, so an earlier tint is replaced.
    tile.frame->setStyleSheet("QFrame#aucHeat { background: " + kivui::theme::css(colour) + "; }");
  }

  // Each expression yields a copy of the rows, so the models do not depend on the snapshot staying
  // alive. A null snapshot empties both tables.
  risers_model_->set_rows(s ? s->risers : std::vector<qv::ScreenerRow>{});
  fallers_model_->set_rows(s ? s->fallers : std::vector<qv::ScreenerRow>{});
  for (ElidedLabel* note : mover_notes_) {
    note->set_full_text(building ? "Building history. " + ready + "." : QString());
    note->setVisible(building);
  }
  // Without totals both flags are passed as true, so empty tables are not treated as waiting for
  // history.
  const bool a = totals ? s->change_24h_ready : true;
  const bool b = totals ? s->change_7d_ready : true;
  for (MarketModel* m : {risers_model_, fallers_model_}) m->set_history(a, b);
}

// Returns the uncut text of a note, not the shortened one on screen. A known key whose text is
// empty gives an empty string, which differs from the nullopt for an unknown key.
std::optional<QString> OverviewView::kpi_text(const QString& key) const {
  const std::pair<const char*, QString> figures[] = {
      {"items", items_value_->text()},        {"itemsNote", items_note_->full_text()},
      {"listedValue", supply_value_->text()}, {"listedValueNote", supply_note_->full_text()},
      {"turnover", turnover_value_->text()},  {"turnoverNote", turnover_note_->full_text()},
      {"breadth", breadth_value_->text()},    {"breadthNote", breadth_note_->full_text()}};
  for (const auto& [name, text] : figures)
    if (key == QLatin1String(name)) return text;
  return std::nullopt;
}

}  // namespace kivui::auc
