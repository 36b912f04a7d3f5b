// The watchlist editor of the Auctions page: typed items, the six refusals in
// their order, replacing by item and house, the 500-entry limit, the form.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStringListModel>

#include <memory>
#include <string>
#include <vector>

#include "auction_table_support.h"
#include "market/page/auctions_page.h"
#include "market/page/watchlist_view.h"
#include "testsupport/qt/find_part.h"

namespace {

using kivui::auc::AuctionsPage;
using kivui::auc::WatchlistView;

// The tests compare these texts with the whole editor message, so a change of wording in the
// watchlist editor has to be made here as well.
const char kNoHouse[] = "There is no auction house to watch yet.";
const char kNoItem[] = "Pick an item from the list, or type its item number.";
const char kBadPrice[] = "Write a price like 45s, 1g 20s or 2g.";
const char kNoTarget[] = "Give a buy target, a sell target, or both.";
const char kNotKept[] = "That entry cannot be kept. Check the prices and the note.";
const char kFull[] = "The watchlist is full (500 items). Remove one first.";

// Prices count in the smallest coin: 100 is 1s and 10000 is 1g. The default buy target is
// therefore 1s, and a sell target of 0 means none. Note and alert flag keep the defaults of
// WatchItem.
qv::WatchItem watch(long long item, const std::string& house, long long buy = 100, long long sell = 0) {
  qv::WatchItem w;
  w.item_id = item;
  w.house_id = house;
  w.target_buy = buy;
  w.target_sell = sell;
  return w;
}

// Builds a snapshot whose one summary belongs to the shown house. An empty house gives a page that
// has a snapshot and a watchlist but no house to add entries for.
std::shared_ptr<const kiv::AuctionSnapshot> snapshot(std::string house = "1-horde",
                                                     std::vector<qv::WatchItem> list = {}) {
  auto s = std::make_shared<kiv::AuctionSnapshot>();
  s->now = 1700000000;
  s->region = "eu";
  s->house_id = std::move(house);
  s->catalog.emplace();
  s->catalog->items = {{2589, "Linen Cloth", "Trade Goods", "Cloth", 1, 13},
                       {2770, "Copper Ore", "Ore & Bars", "Metal & Stone", 1, 5},
                       {2840, "Copper Bar", "Ore & Bars", "Metal & Stone", 1, 10}};
  qv::V2Summary sum;
  sum.region = "eu";
  sum.id = s->house_id;
  sum.updated = s->now - 600;
  // Order and content differ from the catalog on purpose of the completer check: 2840 comes before
  // 2770 here, and Linen Cloth (2589) is catalogued but not listed.
  for (long long id : {2840LL, 2770LL, 99999LL}) {  // 99999 is not in the catalog
    qv::V2SummaryItem r;
    r.item_id = id;
    r.lowest = 100;
    r.listings = 3;
    sum.items.push_back(r);
  }
  s->summaries.push_back(sum);
  s->has_summary = true;
  s->watchlist = std::move(list);
  return s;
}

// Each page writes its saves into the fixture through a captured this, so a page must not outlive
// its test. Nothing feeds a save back as a new snapshot; what items() shows after a change is the
// view's own list.
struct EditorTest : ::testing::Test {
  // Qt needs the application object before the first widget is built.
  void SetUp() override { tabletest::ensure_widgets_app(); }
  std::unique_ptr<AuctionsPage> page(std::shared_ptr<const kiv::AuctionSnapshot> snap = nullptr) {
    AuctionsPage::Callbacks cb;
    cb.save_watchlist = [this](std::vector<qv::WatchItem> items) { saved.push_back(std::move(items)); };
    auto p = std::make_unique<AuctionsPage>(std::move(cb));
    if (snap) p->set_snapshot(std::move(snap));
    return p;
  }
  // The page's watchlist view, and the form's parts by object name.
  static WatchlistView& view(const AuctionsPage& p) { return *kivtest::part<WatchlistView>(p); }
  static const std::vector<qv::WatchItem>& items(const AuctionsPage& p) { return view(p).items(); }
  static int editor_row(const AuctionsPage& p) { return view(p).editor_row(); }
  static QLineEdit* field(const AuctionsPage& p, const char* name) {
    return kivtest::part<QLineEdit>(p, QString::fromLatin1(name));
  }
  static QCheckBox* alerts_on(const AuctionsPage& p) { return kivtest::part<QCheckBox>(p, "aucWatchAlerts"); }
  static QFrame* form(const AuctionsPage& p) { return kivtest::part<QFrame>(p, "aucEditor"); }
  std::string message(const AuctionsPage& p) const { return view(p).editor_message().toStdString(); }
  // One element for each call of save_watchlist, holding the whole list after the change and not
  // just the changed entry.
  std::vector<std::vector<qv::WatchItem>> saved;
};

// All cases run on one page without a reset, so the two empty checks after the loop prove that
// none of the refusals added an entry or asked for a save.
TEST_F(EditorTest, RefusalsComeInOrderAndChangeNothing) {
  auto p = page(snapshot());
  // As many characters as the umlaut note, but one byte each. This one is accepted below and the
  // umlauts are refused, so the limit counts UTF-8 bytes.
  const std::string big_note = std::string(200, 'a');
  QString umlauts;
  for (int i = 0; i < 200; ++i) umlauts += QChar(0x00E4);  // 200 characters, 400 bytes
  const struct {
    const char* item;
    const char* buy;
    const char* sell;
    QString note;
    const char* message;
  } cases[] = {
      {"0", "5x", "", "", kNoItem},  // the item is checked before the prices
      {"-5", "1g", "", "", kNoItem},
      {"10000001", "1g", "", "", kNoItem},
      {"1234567890123456789012345", "1g", "", "", kNoItem},
      {"copper", "1g", "", "", kNoItem},  // ore and bar both match
      {"Copper Ore", "5x", "", "", kBadPrice},
      {"Copper Ore", "", "1g 2z", "", kBadPrice},
      {"Copper Ore", "", "", "", kNoTarget},
      {"Copper Ore", "0", "  ", "", kNoTarget},
      {"Copper Ore", "1g", "", umlauts, kNotKept},
      {"Copper Ore", "1g", "", QString("tab\there"), kNotKept},
      {"Copper Ore", "100000000000g", "", "", kBadPrice},  // above the money parser's cap
  };
  // A blank or zero price is not a bad price but a missing target: "0" with "  " gets as far as
  // the target check. The 25-digit item number does not fit 64 bits and must be refused, not
  // wrapped into some valid id.
  for (const auto& c : cases) {
    EXPECT_FALSE(p->add_watch(c.item, c.buy, c.sell, c.note, true)) << c.item << " " << c.buy;
    EXPECT_EQ(message(*p), c.message) << c.item << " " << c.buy;
  }
  EXPECT_TRUE(items(*p).empty());
  EXPECT_TRUE(saved.empty());

  // The longest note that fits is kept, trimmed.
  EXPECT_TRUE(p->add_watch("copper ore", "", "2g", QString::fromStdString("  " + big_note + "  "), false));
  EXPECT_EQ(message(*p), "");
  ASSERT_EQ(items(*p).size(), 1u);
  // The name matches whatever its case, the house comes from the snapshot, the blank buy price
  // becomes 0 and 2g becomes 20000. The typed note had 204 characters, so it must be trimmed
  // before its length is checked.
  EXPECT_EQ(items(*p)[0], (qv::WatchItem{2770, "1-horde", 0, 20000, big_note, false}));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], items(*p));
}

// The typed item number and price are valid in both halves, so only the missing house can cause
// the refusal: first without a snapshot, then with one whose house is empty.
TEST_F(EditorTest, NoHouseNothingAddedButEntriesCanStillBeRemoved) {
  auto none = page();
  EXPECT_FALSE(none->add_watch("12345", "1g", "", "", true));
  EXPECT_EQ(message(*none), kNoHouse);

  auto p = page(snapshot("", {watch(2770, "1-horde"), watch(2840, "1-horde")}));
  EXPECT_FALSE(p->add_watch("12345", "1g", "", "", true));
  EXPECT_EQ(message(*p), kNoHouse);
  // Rows count from 0, so 2 is one past the end of this list. A row out of range returns false and
  // saves nothing.
  EXPECT_FALSE(p->remove_watch(2));
  EXPECT_FALSE(p->remove_watch(-1));
  EXPECT_TRUE(saved.empty());
  // Removal goes by row alone and needs no shown house.
  EXPECT_TRUE(p->remove_watch(0));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], (std::vector<qv::WatchItem>{watch(2840, "1-horde")}));
}

// With 1g = 100s = 10000, "1g 20s" is 10000 + 2000 = 12000 and "1.5g" is 15000. Part of a name is
// enough when just one item matches: "bar" finds Copper Bar, while "copper" is refused elsewhere
// because it fits two.
TEST_F(EditorTest, PricesAndNumbersParse) {
  auto p = page(snapshot());
  const struct {
    const char* item;
    const char* buy;
    const char* sell;
    long long id, b, s;
  } cases[] = {
      {"12345", "45s", "", 12345, 4500, 0},  // a valid id nobody lists
      {"bar", "1g 20s", "1.5g", 2840, 12000, 15000},
      {"COPPER ORE", "", "2g", 2770, 0, 20000},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(p->add_watch(c.item, c.buy, c.sell, "", true)) << message(*p);
    // The three ids differ, so each entry is appended and back() is the one just added.
    EXPECT_EQ(items(*p).back().item_id, c.id);
    EXPECT_EQ(items(*p).back().target_buy, c.b);
    EXPECT_EQ(items(*p).back().target_sell, c.s);
  }
  EXPECT_EQ(items(*p).size(), 3u);
}

// Rows 1 and 3 hold the same item at the same house, and row 0 holds that item at another house.
// This tells apart a match on item alone, on the first pair and on the last pair.
TEST_F(EditorTest, ANewEntryReplacesTheSameItemAtTheSameHouse) {
  auto p = page(snapshot(
      "1-horde", {watch(2770, "2-horde"), watch(2770, "1-horde"), watch(2840, "1-horde"), watch(2770, "1-horde", 5)}));
  ASSERT_EQ(items(*p).size(), 4u);
  ASSERT_TRUE(p->add_watch("2770", "", "3g", "ore", false));
  ASSERT_EQ(items(*p).size(), 4u);  // the last entry of that item at that house was replaced
  EXPECT_EQ(items(*p)[1], watch(2770, "1-horde"));
  // The old entry is replaced as a whole: its buy target of 5 does not survive the blank buy
  // field.
  EXPECT_EQ(items(*p)[3], (qv::WatchItem{2770, "1-horde", 0, 30000, "ore", false}));
  EXPECT_EQ(items(*p)[0], watch(2770, "2-horde"));

  // Editing a row replaces that row, whatever it holds.
  p->open_editor(0);
  EXPECT_EQ(editor_row(*p), 0);
  ASSERT_TRUE(p->add_watch("Copper Bar", "1s", "", "", true));
  // Success ends the edit. With the row back at -1, the next add again looks for a matching item
  // and house instead of overwriting row 0.
  EXPECT_EQ(editor_row(*p), -1);
  // The edited row takes the shown house too, 2-horde becoming 1-horde. Row 2 already watches
  // Copper Bar there, yet the two are not merged and the size stays 4.
  EXPECT_EQ(items(*p)[0], (qv::WatchItem{2840, "1-horde", 100, 0, "", true}));
  EXPECT_EQ(items(*p).size(), 4u);
}

TEST_F(EditorTest, FiveHundredEntriesRefuseANewItemButReplaceAWatchedOne) {
  std::vector<qv::WatchItem> list;
  // The ids run from 100001 to 100500, so item 100250 sits at index 249.
  for (long long i = 1; i <= 500; ++i) list.push_back(watch(100000 + i, "1-horde"));
  auto p = page(snapshot("1-horde", list));
  ASSERT_EQ(items(*p).size(), 500u);
  EXPECT_FALSE(p->add_watch("Copper Ore", "1g", "", "", true));
  EXPECT_EQ(message(*p), kFull);
  EXPECT_TRUE(saved.empty());
  // The limit stops growth only. This id is already watched at the shown house, so its row is
  // replaced and the list stays at 500.
  ASSERT_TRUE(p->add_watch("100250", "2g", "", "again", true));
  EXPECT_EQ(items(*p).size(), 500u);
  EXPECT_EQ(items(*p)[249], (qv::WatchItem{100250, "1-horde", 20000, 0, "again", true}));
  // An entry being edited whose row is gone (a new snapshot brought a
  // shorter list) would be appended: refused too.
  std::vector<qv::WatchItem> longer = list;
  // A snapshot may bring more entries than the editor would accept. With 601 of them, row 600 is
  // the last one and can be opened.
  for (long long i = 501; i <= 601; ++i) longer.push_back(watch(100000 + i, "1-horde"));
  p->set_snapshot(snapshot("1-horde", longer));
  p->open_editor(600);
  p->set_snapshot(snapshot("1-horde", list));
  // A new snapshot swaps the list but keeps the edited row number, so that number can point past
  // the end and has to be checked against the current size on saving.
  EXPECT_EQ(editor_row(*p), 600);
  EXPECT_FALSE(p->add_watch("Copper Ore", "1g", "", "", true));
  EXPECT_EQ(message(*p), kFull);
}

TEST_F(EditorTest, TheFormOpensFilledAndClosesOnSuccessOnly) {
  auto p = page(snapshot("1-horde", {qv::WatchItem{2770, "1-horde", 4500, 12000, "note", false}}));
  // A new entry with a current item carries its name.
  p->select_item(2840);
  // Leftovers from an earlier use: opening the form for a new entry must clear this text and the
  // message of the refused add.
  field(*p, "aucWatchBuy")->setText("old");
  EXPECT_FALSE(p->add_watch("0", "1g", "", "", true));  // leaves a message
  EXPECT_EQ(message(*p), kNoItem);
  p->open_editor(-1);
  EXPECT_FALSE(form(*p)->isHidden());
  EXPECT_EQ(editor_row(*p), -1);
  EXPECT_EQ(field(*p, "aucWatchItem")->text(), "Copper Bar");
  EXPECT_EQ(field(*p, "aucWatchBuy")->text(), "");
  EXPECT_TRUE(alerts_on(*p)->isChecked());
  EXPECT_EQ(message(*p), "");
  // The completer offers the shown house's catalogued items in summary order.
  ASSERT_NE(field(*p, "aucWatchItem")->completer(), nullptr);
  auto* names = qobject_cast<QStringListModel*>(field(*p, "aucWatchItem")->completer()->model());
  ASSERT_NE(names, nullptr);
  // An item needs both a summary row and a catalog name: 99999 has no name and Linen Cloth has no
  // row, so neither is offered.
  EXPECT_EQ(names->stringList(), (QStringList{"Copper Bar", "Copper Ore"}));
  EXPECT_EQ(field(*p, "aucWatchItem")->completer()->filterMode(), Qt::MatchContains);
  EXPECT_EQ(field(*p, "aucWatchItem")->completer()->caseSensitivity(), Qt::CaseInsensitive);

  // An existing entry shows its values.
  p->open_editor(0);
  EXPECT_EQ(editor_row(*p), 0);
  EXPECT_EQ(field(*p, "aucWatchItem")->text(), "Copper Ore");
  // Stored prices come back in the notation the form reads, 4500 as 45s and 12000 as 1g 20s, so an
  // untouched field can be saved again.
  EXPECT_EQ(field(*p, "aucWatchBuy")->text(), "45s");
  EXPECT_EQ(field(*p, "aucWatchSell")->text(), "1g 20s");
  EXPECT_EQ(field(*p, "aucWatchNote")->text(), "note");
  EXPECT_FALSE(alerts_on(*p)->isChecked());

  // A failed save keeps the form open with its message; a good one closes it.
  field(*p, "aucWatchSell")->setText("5x");
  // save_editor takes its values from the form fields, unlike add_watch, which gets them as
  // arguments.
  p->save_editor();
  EXPECT_FALSE(form(*p)->isHidden());
  EXPECT_EQ(message(*p), kBadPrice);
  field(*p, "aucWatchSell")->setText("2g");
  p->save_editor();
  EXPECT_TRUE(form(*p)->isHidden());
  EXPECT_EQ(items(*p)[0].target_sell, 20000);

  // Removing closes the form too.
  p->open_editor(0);
  EXPECT_TRUE(p->remove_watch(0));
  EXPECT_TRUE(form(*p)->isHidden());
  EXPECT_EQ(editor_row(*p), -1);
}

// Without a catalog there are no names: a new entry stays blank even after an item was selected,
// and an existing one falls back to its item number.
TEST_F(EditorTest, WithoutASnapshotTheFormStaysEmpty) {
  auto p = page();
  p->select_item(2840);
  p->open_editor(-1);
  EXPECT_EQ(field(*p, "aucWatchItem")->text(), "");
  EXPECT_EQ(field(*p, "aucWatchItem")->completer(), nullptr);
  // Set on the view directly, since a list normally arrives with a snapshot and this page must
  // have none.
  view(*p).set_items({watch(2770, "1-horde")});
  p->open_editor(0);
  EXPECT_EQ(field(*p, "aucWatchItem")->text(), "2770");
  EXPECT_EQ(field(*p, "aucWatchBuy")->text(), "1s");
}

}  // namespace
