// The market table model and its proxies: texts, sort values, tool tips,
// alignment and colours per column; sorting with rows without a value at the
// bottom both ways; search, category and presets.
#include <gtest/gtest.h>

#include <QBrush>

#include "auction_table_support.h"
#include "market/money_text.h"
#include "market/page/market_model.h"
#include "theme/theme.h"

namespace {

using namespace kivui::auc;
using tabletest::row;
namespace theme = kivui::theme;

// A cell without a brush would read as black here, the colour of a default QBrush, rather than
// fail.
QColor fg(const QAbstractItemModel& m, int r, int c) {
  return m.data(m.index(r, c), Qt::ForegroundRole).value<QBrush>().color();
}

// Gives each test its own model with the screener columns. The model is a member, so it is built
// before SetUp makes sure of the application.
class MarketModelTest : public ::testing::Test {
 protected:
  void SetUp() override { tabletest::ensure_widgets_app(); }
  MarketModel model{MarketModel::screener_columns()};
  // A column outside the set has index -1, so it reads as empty text, just like a cell without a
  // value.
  QString text(int r, MarketCol c, int role = Qt::DisplayRole) {
    return model.data(model.index(r, model.column_of(c)), role).toString();
  }
  // Returns the bare QVariant so that tests can tell an invalid one, meaning no value, from a real
  // 0.
  QVariant sort(int r, MarketCol c) { return model.data(model.index(r, model.column_of(c)), SortRole); }
};

TEST_F(MarketModelTest, Columns) {
  EXPECT_EQ(model.columnCount(), 12);
  // Category is a known column that the screener set does not show.
  EXPECT_EQ(model.column_of(MarketCol::Category), -1);
  EXPECT_EQ(MarketModel::movers_columns().size(), 5u);
  EXPECT_EQ(MarketModel::list_columns().size(), 2u);
  // A column number past the end falls back to Item instead of reading outside the list.
  EXPECT_EQ(model.kind(99), MarketCol::Item);
  EXPECT_EQ(MarketModel::title(static_cast<MarketCol>(42)), "");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Item");
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Listed Supply");
  EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::ToolTipRole).toString(),
            "Listed Supply: units listed for sale now. Listings, not sales.");
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  EXPECT_FALSE(model.headerData(12, Qt::Horizontal).isValid());
  EXPECT_EQ(model.headerData(11, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(MarketModelTest, CellsAsTheTableShowsThem) {
  std::vector<qv::ScreenerRow> rows;
  // With no name, the cell text is made from the id: "Item 987".
  qv::ScreenerRow a = row(987, "");
  a.category = "Herbs";
  // The deal is judged by its rounded figure: 0.04 becomes 0.0 and reads "at average", while 0.05
  // in the next row becomes "0.1% under".
  a.deal_14d = 0.04;
  a.change_24h = 0.04;
  a.change_7d = -0.06;
  a.volatility = 12.345;
  a.units = 12345;
  a.spark = {100, 80, 150};
  rows.push_back(a);
  qv::ScreenerRow b = row(2, "<b>x</b>");
  b.deal_14d = 0.05;
  b.vendor_flip = 0;
  // The trend sorts by its relative change from first to last, (150 - 100) / 100 = 0.5 for the row
  // above. Starting from 0 that has no answer, so this row has no sort value.
  b.spark = {0, 5};
  rows.push_back(b);
  qv::ScreenerRow c = row(3, "Copper Bar", 250);
  // The sign runs from the buyer's side: a positive deal is under the average, a negative one over
  // it.
  c.deal_14d = -3.0;
  c.vendor_flip = 50;
  c.vendor_price = 300;
  qv::HouseGap g;
  g.buy_house = "12-horde";
  g.sell_house = "14-alliance";
  g.buy_price = 250;
  g.sell_price = 400;
  // Less than the plain difference of 150, because the cut is taken from the sale; 130 of 250 is
  // the 52% shown.
  g.profit = 130;
  g.profit_pct = 52.04;
  c.best_gap = g;
  c.turnover = 1500;
  rows.push_back(c);
  model.set_rows(rows);

  EXPECT_EQ(text(0, MarketCol::Item), "Item 987");
  // Sort keys are in lower case so that names order without regard to case.
  EXPECT_EQ(sort(0, MarketCol::Item).toString(), "item 987");
  EXPECT_EQ(text(0, MarketCol::Item, Qt::ToolTipRole), "Item 987 - Herbs (item 987)");
  EXPECT_EQ(text(0, MarketCol::Deal), "at average");
  EXPECT_EQ(fg(model, 0, model.column_of(MarketCol::Deal)), theme::kInkSoft);
  EXPECT_EQ(text(1, MarketCol::Deal), "0.1% under");
  EXPECT_EQ(fg(model, 1, model.column_of(MarketCol::Deal)), theme::kUp);
  EXPECT_EQ(text(2, MarketCol::Deal), "3.0% over");
  EXPECT_EQ(text(0, MarketCol::Change24h), "0.0%");
  EXPECT_EQ(text(0, MarketCol::Change7d), QString::fromUtf8("\u25BC -0.1%"));
  EXPECT_EQ(fg(model, 0, model.column_of(MarketCol::Change7d)), theme::kDown);
  EXPECT_EQ(text(0, MarketCol::Volatility), "12.3%");
  EXPECT_EQ(text(0, MarketCol::Supply), "12,345");
  // Trend has no display text; its points are handed out through SparkRole, and for that column
  // only.
  EXPECT_FALSE(model.data(model.index(0, model.column_of(MarketCol::Trend))).isValid());
  EXPECT_DOUBLE_EQ(sort(0, MarketCol::Trend).toDouble(), 0.5);
  EXPECT_EQ(model.data(model.index(0, model.column_of(MarketCol::Trend)), SparkRole).toList().size(), 3);
  EXPECT_FALSE(model.data(model.index(0, 0), SparkRole).isValid());
  EXPECT_FALSE(sort(1, MarketCol::Trend).isValid());  // first value 0

  // A vendor flip of 0: the dash, dim, and the dash as its tool tip.
  EXPECT_EQ(text(1, MarketCol::VendorFlip), kNoValue);
  EXPECT_EQ(text(1, MarketCol::VendorFlip, Qt::ToolTipRole), kNoValue);
  EXPECT_EQ(fg(model, 1, model.column_of(MarketCol::VendorFlip)), theme::kDim);
  EXPECT_EQ(text(2, MarketCol::VendorFlip), "+" + QString::fromStdString(qv::copper_text(50)));
  EXPECT_EQ(text(2, MarketCol::HouseGap), "+52.0%");
  EXPECT_TRUE(text(2, MarketCol::HouseGap, Qt::ToolTipRole).startsWith("Lowest asking price "));
  EXPECT_TRUE(text(2, MarketCol::HouseGap, Qt::ToolTipRole).endsWith(" each after the cut. Asking prices, not sales."));
  EXPECT_EQ(fg(model, 2, model.column_of(MarketCol::HouseGap)), theme::kHighlight);
  EXPECT_EQ(model.data(model.index(2, 0), ItemIdRole).toLongLong(), 3);
  EXPECT_EQ(model.data(model.index(2, 0), QualityRole).toInt(), 1);

  // A name that looks like markup keeps its brackets in the tool tip.
  const QString tip = text(1, MarketCol::Item, Qt::ToolTipRole);
  EXPECT_TRUE(tip.contains("&lt;b&gt;x&lt;/b&gt;")) << tip.toStdString();
  EXPECT_EQ(text(1, MarketCol::Item), "<b>x</b>");

  EXPECT_EQ(model.row_of_item(3), 2);
  EXPECT_EQ(model.row_of_item(4), -1);
  EXPECT_FALSE(model.row_at(3).has_value());
  EXPECT_FALSE(model.data(model.index(5, 0)).isValid());
}

TEST_F(MarketModelTest, HistoryFlags) {
  qv::ScreenerRow a = row(1, "a");
  a.change_24h = 5;
  model.set_rows({a});
  int changed = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
  // Both flags are already true, so nothing may be signalled; views would otherwise refresh for no
  // change.
  model.set_history(true, true);
  EXPECT_EQ(changed, 0);
  model.set_history(false, true);
  EXPECT_EQ(changed, 1);
  // Turning the flag off hides the text and the sort value, but the row keeps its 5, and the
  // colour still follows that number.
  EXPECT_EQ(text(0, MarketCol::Change24h), kNoValue);
  EXPECT_FALSE(sort(0, MarketCol::Change24h).isValid());
  EXPECT_EQ(fg(model, 0, model.column_of(MarketCol::Change24h)), theme::kUp);
}

// Reads the rows in the order the given model presents them, so on a proxy it shows both filtering
// and sorting.
std::vector<QString> shown(const QAbstractItemModel& m, int column = 0) {
  std::vector<QString> out;
  for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.data(m.index(r, column)).toString());
  return out;
}

// Each column tested lacks a value in at least one row: Deal only for apple, VendorFlip for all
// but Banana, HouseGap and Trend for all but apple.
TEST_F(MarketModelTest, RowsWithoutAValueStayAtTheBottom) {
  std::vector<qv::ScreenerRow> rows = {row(1, "Banana"), row(2, "apple"), row(3, "cherry")};
  rows[0].deal_14d = 2;
  rows[2].deal_14d = 9;
  rows[0].vendor_flip = 5;
  rows[1].spark = {1, 3};
  rows[1].best_gap = qv::HouseGap{};
  model.set_rows(rows);
  SortProxy proxy;
  proxy.setSourceModel(&model);
  for (MarketCol c :
       {MarketCol::Deal, MarketCol::VendorFlip, MarketCol::HouseGap, MarketCol::Trend, MarketCol::Change24h}) {
    // Without history no row has a 24h value, which covers a column that is empty throughout. The
    // flag stays off for the rest of the test.
    if (c == MarketCol::Change24h) model.set_history(false, true);
    // Qt sorts downwards by swapping the two sides of the comparison, so a rule that merely ranks
    // missing values highest would put them on top here.
    for (Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      proxy.sort(model.column_of(c), o);
      const auto names = shown(proxy);
      // Rows that lack the value come last whatever the order.
      bool seen_none = false;
      for (int r = 0; r < proxy.rowCount(); ++r) {
        const bool none = !proxy.data(proxy.index(r, model.column_of(c)), SortRole).isValid();
        // Once one row without a value has been seen, a later row with one breaks the order.
        EXPECT_FALSE(seen_none && !none) << int(c) << " " << int(o);
        seen_none = seen_none || none;
      }
    }
  }
  proxy.sort(model.column_of(MarketCol::Deal), Qt::DescendingOrder);
  EXPECT_EQ(shown(proxy), (std::vector<QString>{"cherry", "Banana", "apple"}));
  proxy.sort(0, Qt::AscendingOrder);
  // By character code "Banana" would come before "apple"; this order shows that case is ignored.
  EXPECT_EQ(shown(proxy), (std::vector<QString>{"apple", "Banana", "cherry"}));
  // The arrow marks the sorted column only.
  EXPECT_EQ(proxy.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Item \u25B2"));
  EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Lowest");
  proxy.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(proxy.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Item \u25BC"));
}

TEST_F(MarketModelTest, SearchCategoryAndPresets) {
  std::vector<qv::ScreenerRow> rows = {row(1, "Copper Ore"), row(2, "Iron ore"), row(3, "Peacebloom")};
  rows[0].category = "Ore & Bars";
  rows[2].category = "Herb";
  rows[0].listings = 1;
  rows[0].change_24h = 50;
  rows[1].listings = 2;
  rows[1].change_24h = -1;
  // 5.0 and 4.9 stand on either side of the limit for Deals, so only Peacebloom passes.
  rows[2].deal_14d = 5.0;
  rows[1].deal_14d = 4.9;
  rows[1].vendor_flip = 3;
  rows[2].volatility = 1;
  rows[0].turnover = 7;
  // An empty gap is enough for the Gaps preset: what counts is that one is present, not its
  // profit.
  rows[0].best_gap = qv::HouseGap{};
  model.set_rows(rows);
  MarketProxy proxy;
  proxy.setSourceModel(&model);
  // Spaces around the search are dropped and case is ignored, whereas a category must match
  // exactly, as "herb" shows below.
  proxy.set_search("  ORE ");
  EXPECT_EQ(shown(proxy), (std::vector<QString>{"Copper Ore", "Iron ore"}));
  proxy.set_search("");
  proxy.set_category("herb");
  EXPECT_EQ(proxy.rowCount(), 0);
  proxy.set_category("Herb");
  EXPECT_EQ(shown(proxy), (std::vector<QString>{"Peacebloom"}));
  proxy.set_category("");
  const struct {
    Preset p;
    std::vector<QString> rows;
    MarketCol column;
  } cases[] = {
      {Preset::Everything, {"Copper Ore", "Iron ore", "Peacebloom"}, MarketCol::Supply},
      {Preset::Deals, {"Peacebloom"}, MarketCol::Deal},
      {Preset::Gaps, {"Copper Ore"}, MarketCol::HouseGap},
      {Preset::VendorFlips, {"Iron ore"}, MarketCol::VendorFlip},
      {Preset::Momentum, {"Iron ore"}, MarketCol::Change24h},  // one listing: dropped
      {Preset::Volatile, {"Peacebloom"}, MarketCol::Volatility},
      {Preset::Turnover, {"Copper Ore"}, MarketCol::Turnover},
  };
  // One proxy goes through all the presets, so each must fully replace the filter before it.
  // Nothing sorts the proxy, so rows keep the model's order.
  for (const auto& c : cases) {
    proxy.set_preset(c.p);
    EXPECT_EQ(shown(proxy), c.rows) << int(c.p);
    EXPECT_EQ(MarketProxy::preset_column(c.p), c.column);
  }
  EXPECT_EQ(MarketProxy::preset_title(Preset::Momentum), "Momentum (24h movers)");
  // A value outside the enum gets an empty title and the Supply column, the same column as
  // Everything.
  EXPECT_EQ(MarketProxy::preset_title(static_cast<Preset>(9)), "");
  EXPECT_EQ(MarketProxy::preset_column(static_cast<Preset>(9)), MarketCol::Supply);
}

TEST_F(MarketModelTest, BadInputNeverBreaks) {
  qv::ScreenerRow a = row(1, std::string(500, 'x'));
  a.quality = 7;
  // INT64_MIN has no positive counterpart in 64 bits, so money text that simply negated it would
  // overflow.
  a.lowest = INT64_MIN;
  qv::ScreenerRow b = row(2, "e\xCC\x81t\xC3\xA9");  // a combining mark
  b.quality = -1;
  model.set_rows({a, b});
  // The results are thrown away: it is enough that every cell answers each role without crashing.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < model.columnCount(); ++c)
      for (int role : {int(Qt::DisplayRole), SortRole, int(Qt::ToolTipRole), int(Qt::ForegroundRole)})
        (void)model.data(model.index(r, c), role);
  EXPECT_EQ(text(0, MarketCol::Item).size(), 500);
  // Only the arrow, the space and the minus sign are compared, not the digits.
  EXPECT_EQ(signed_money_text(INT64_MIN).left(3), QString::fromUtf8("\u25BC -"));
}

}  // namespace
