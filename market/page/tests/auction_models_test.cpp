// The craft, watchlist and profit-and-loss tables: texts, colours and sort
// values per column, the price status of a craft and the quote ages.
#include <gtest/gtest.h>

#include <QBrush>

#include "auction_table_support.h"
#include "market/money_text.h"
#include "market/page/auction_models.h"
#include "theme/theme.h"

namespace {

using namespace kivui::auc;
namespace theme = kivui::theme;

// Fills each table model with hand-built rows and reads it back through the Qt item model
// interface by role: shown text, brush colour, sort value, alignment, tooltip. The helpers cell
// and fg do that reading, and margin supplies a base craft that the craft test varies one state at
// a time. Expected amounts go through the same copper formatter as money here, except one literal
// in the profit-and-loss test. A widgets application is ensured before any model is built.
QString money(std::int64_t c) { return QString::fromStdString(qv::copper_text(c)); }
QString cell(const QAbstractItemModel& m, int r, int c, int role = Qt::DisplayRole) {
  return m.data(m.index(r, c), role).toString();
}
// A cell with no foreground value yields a default QBrush, which reads as black, so a missing
// colour shows up as a mismatch rather than an error.
QColor fg(const QAbstractItemModel& m, int r, int c) {
  return m.data(m.index(r, c), Qt::ForegroundRole).value<QBrush>().color();
}

// Leaves the second reagent's name empty on purpose, so the price status has to find another text
// for item 3576; prices and flags stay at their defaults for the caller to set.
qv::CraftMargin margin() {
  qv::CraftMargin m;
  m.recipe.output_item_id = 2840;
  m.recipe.name = "Copper Bar";
  m.recipe.profession = "Mining";
  m.recipe.reagents = {{2770, 1, "Copper Ore"}, {3576, 1, ""}};
  return m;
}

TEST(CraftModel, PricedCompleteAndMissing) {
  tabletest::ensure_widgets_app();
  CraftModel model;
  qv::CraftMargin unlisted = margin();
  unlisted.cost = 120;
  qv::CraftMargin missing = margin();
  missing.priced = true;
  missing.revenue = 500;
  missing.missing = {2770, 3576};
  qv::CraftMargin flat = margin();
  flat.priced = flat.complete = true;
  flat.cost = 200;
  flat.margin = 0;
  flat.margin_pct = 0;
  qv::CraftMargin free = margin();
  free.priced = free.complete = true;
  free.margin = 300;
  qv::CraftMargin loss = margin();
  loss.priced = loss.complete = true;
  loss.cost = 400;
  loss.margin = -250;
  loss.margin_pct = -62.5;
  model.set_rows({unlisted, missing, flat, free, loss}, nullptr);
  const int N = int(CraftCol::NetProfit), P = int(CraftCol::MarginPct);

  for (CraftCol c : {CraftCol::SellsFor, CraftCol::AhCut, CraftCol::NetProfit, CraftCol::MarginPct, CraftCol::Turnover})
    EXPECT_EQ(cell(model, 0, int(c)), kNoValue);
  EXPECT_EQ(cell(model, 0, int(CraftCol::Prices)), "Not listed in this house");
  // The cost of a craft not marked complete is shown as a lower bound, hence the sign before 120
  // copper.
  EXPECT_EQ(cell(model, 0, int(CraftCol::ReagentCost)), QString::fromUtf8("\u2265 ") + money(120));
  for (int c = 0; c < 9; ++c) EXPECT_EQ(fg(model, 0, c), theme::kDim) << c;

  EXPECT_EQ(cell(model, 1, int(CraftCol::Prices)), "No price for Copper Ore, item 3576");
  EXPECT_EQ(fg(model, 1, int(CraftCol::Prices)), theme::kHighlight);
  EXPECT_EQ(cell(model, 1, int(CraftCol::ReagentCost)), kNoValue);
  // set_rows replaces all rows, so the craft with missing prices is now row 0. The lookup names
  // only 3576; for 2770 it returns nothing and the recipe's own "Copper Ore" stays.
  model.set_rows({missing}, [](std::int64_t id) { return id == 3576 ? std::string("Copper Bar") : std::string(); });
  EXPECT_EQ(cell(model, 0, int(CraftCol::Prices)), "No price for Copper Ore, Copper Bar");
  // Puts the five rows back, since the checks below use row numbers 2 to 4.
  model.set_rows({unlisted, missing, flat, free, loss}, nullptr);

  EXPECT_EQ(cell(model, 2, P), "0.0%");
  EXPECT_EQ(fg(model, 2, P), theme::kInkSoft);
  EXPECT_EQ(fg(model, 2, N), theme::kInkSoft);
  EXPECT_EQ(cell(model, 2, int(CraftCol::Prices)), "All reagents priced");
  EXPECT_EQ(cell(model, 3, P), kNoValue);  // cost 0
  // With a cost of 0 there is no percentage, so the sort value is invalid rather than 0, which
  // keeps it apart from the true 0.0% of row 2.
  EXPECT_FALSE(model.data(model.index(3, P), SortRole).isValid());
  EXPECT_EQ(fg(model, 3, N), theme::kUp);
  EXPECT_EQ(cell(model, 4, N), QString::fromUtf8("\u25BC -") + money(250));
  // -250 on a cost of 400 is -62.5%.
  EXPECT_EQ(cell(model, 4, P), QString::fromUtf8("\u25BC -62.5%"));
  EXPECT_EQ(fg(model, 4, N), theme::kDown);
  EXPECT_EQ(model.data(model.index(4, 0), ItemIdRole).toLongLong(), 2840);
  EXPECT_EQ(model.data(model.index(4, 0), QualityRole).toInt(), 1);
  EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Est. Net Profit");
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
  EXPECT_EQ(model.columnCount(), 9);
}

TEST(WatchModel, QuoteAgesAndTargets) {
  // The ages are seconds on both sides of each change of unit. Minutes start at 90, not 60, and
  // hours run on to 48; values are cut, not rounded: 3599 / 60 gives 59 and 172799 / 3600 gives
  // 47.
  const struct {
    double age;
    const char* words;
  } ages[] = {{89, "just now"},  {90, "1 min old"},    {3599, "59 min old"},
              {3600, "1 h old"}, {172799, "47 h old"}, {172800, "2 d old"}};
  for (const auto& a : ages) {
    qv::BlendedQuote q;
    q.source = "Blizzard API";
    q.age = a.age;
    EXPECT_EQ(WatchModel::source_words(q), QString("Blizzard API, ") + a.words) << a.age;
  }
  EXPECT_EQ(WatchModel::source_words(qv::BlendedQuote{}), "No price yet");

  tabletest::ensure_widgets_app();
  WatchModel model;
  WatchRow a;
  a.item.item_id = 10;
  a.item.target_sell = 900;
  a.item.note = "<i>cheap</i>";
  a.name = "Peacebloom";
  a.house = "12-horde";
  a.quote.source = "Live In-Game Scan";
  a.quote.from_scan = true;
  a.quote.price = 50;
  a.sell_alert = true;
  // The copy keeps sell_alert set, so the colour loop below also shows that a disabled row is dim
  // even where an alert would highlight it.
  WatchRow b = a;
  b.item.enabled = false;
  b.quote = qv::BlendedQuote{};
  model.set_rows({a, b});
  const int Buy = int(WatchCol::BuyTarget), From = int(WatchCol::PriceFrom);
  EXPECT_EQ(cell(model, 0, Buy), kNoValue);
  EXPECT_FALSE(model.data(model.index(0, Buy), SortRole).isValid());
  // The highlight follows the sell_alert flag, not a comparison made by the model: the price of 50
  // is far below the target of 900.
  EXPECT_EQ(fg(model, 0, int(WatchCol::SellTarget)), theme::kHighlight);
  EXPECT_EQ(fg(model, 0, From), theme::kUp);
  EXPECT_EQ(cell(model, 0, int(WatchCol::Alerts)), "On");
  // The note is escaped, so markup typed into it appears as text in the tooltip.
  EXPECT_TRUE(cell(model, 0, 0, Qt::ToolTipRole).contains("&lt;i&gt;cheap"));
  EXPECT_EQ(cell(model, 1, int(WatchCol::Alerts)), "Off");
  EXPECT_EQ(cell(model, 1, From), "No price yet");
  for (int c = 0; c < 8; ++c) EXPECT_EQ(fg(model, 1, c), theme::kDim) << c;
  EXPECT_EQ(model.data(model.index(0, Buy), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Auction House");
}

TEST(PnlModel, RealizedLoss) {
  tabletest::ensure_widgets_app();
  PnlModel model;
  PnlRow r;
  r.item.item_id = 5;
  r.item.units_sold = 1200;
  r.item.realized = -250;
  r.name = "Linen Cloth";
  PnlRow z = r;
  z.item.realized = 0;
  model.set_rows({r, z});
  const int R = int(PnlCol::Realized);
  EXPECT_EQ(cell(model, 0, R), QString::fromUtf8("\u25BC -2s 50c"));
  EXPECT_EQ(fg(model, 0, R), theme::kDown);
  // Zero counts as neither gain nor loss and gets the neutral colour.
  EXPECT_EQ(fg(model, 1, R), theme::kInkSoft);
  EXPECT_EQ(cell(model, 0, int(PnlCol::Units)), "1,200");
  // Sorting uses the signed number, not the text with its arrow and units.
  EXPECT_EQ(model.data(model.index(0, R), SortRole).toDouble(), -250);
  EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Realized P&L");
  EXPECT_EQ(model.columnCount(), 6);
}

}  // namespace
