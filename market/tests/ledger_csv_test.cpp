// The ledger's CSV text: cells, guards, quotes, dates and row order.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "market/ledger_csv.h"

namespace {

using qv::LedgerKind;
using qv::LedgerRow;

// Lines end in CRLF, here and in the expected rows below. An export without rows is this header
// alone.
const std::string kHeader =
    "date,character,realm,faction,type,item_id,item_name,qty,unit_copper,total_copper,counterparty\r\n";

TEST(LedgerCsv, Fields) {
  struct Case {
    std::string text;
    bool guard;
    std::string want;
  };
  // The guard puts an apostrophe before text that starts with =, +, -, @, a tab or a newline; the
  // same sign further in, as in x=1, is left alone. Quoting comes after the guard, so "-a,b" first
  // becomes '-a,b and is then wrapped in quotes because of its comma.
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"=SUM(A1)", true, "'=SUM(A1)"},
      {"=SUM(A1)", false, "=SUM(A1)"},
      {"@x", true, "'@x"},
      {"+1", true, "'+1"},
      {"-1", true, "'-1"},
      {"\tTab", true, "'\tTab"},
      {"a,b", true, "\"a,b\""},
      {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
      {"-a,b", true, "\"'-a,b\""},
      {"line\r\nnext", true, "\"line\r\nnext\""},
      {"\nx", true, "\"'\nx\""},
      {"x=1", true, "x=1"},
      {"\xc3\xa9,", true, "\"\xc3\xa9,\""},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::csv_field(c.text, c.guard), c.want) << c.text;
}

TEST(LedgerCsv, Dates) {
  // Zero, negative, NaN and infinite times, and fractions below one second, give the epoch.
  // Infinity is thus treated differently from a huge finite number such as 1e300, which is held at
  // the largest count.
  for (double t : {0.0, -5.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 0.999})
    EXPECT_EQ(qv::iso_utc(t), "1970-01-01T00:00:00Z") << t;
  EXPECT_EQ(qv::iso_utc(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(qv::iso_utc(951782400.75), "2000-02-29T00:00:00Z");
  EXPECT_EQ(qv::iso_utc(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(qv::iso_utc(253402300799), "9999-12-31T23:59:59Z");
  EXPECT_EQ(qv::iso_utc(253402300800), "10000-01-01T00:00:00Z");
  // Beyond what 64 bits count: the largest count, never undefined.
  EXPECT_EQ(qv::iso_utc(1e300), qv::iso_utc(9223372036854775807.0));
  EXPECT_EQ(qv::iso_utc(1e300).back(), 'Z');
}

qv::LedgerCharacter character(std::string name) {
  qv::LedgerCharacter c;
  c.flavor = "_forever_";
  c.account = "A";
  c.realm = "Emberfall";
  c.faction = "Horde";
  c.character = std::move(name);
  return c;
}

// The received money is left at its default, which makes a sold row count as pending until a test
// sets it.
LedgerRow make(LedgerKind kind, double t, std::int64_t id, std::int64_t qty, std::int64_t price,
               std::string name = "Cloth") {
  LedgerRow r;
  r.kind = kind;
  r.time = t;
  r.item_id = id;
  r.quantity = qty;
  r.price = price;
  r.item_name = std::move(name);
  return r;
}

TEST(LedgerCsv, RowsAndOrder) {
  qv::PortfolioFilter all;
  all.window = qv::PnlWindow::AllTime;
  EXPECT_EQ(qv::export_portfolio_csv({}, all, 1e9, nullptr, true), kHeader);

  auto bea = character("Bea");
  // Expected as "sold (pending)" with a unit price of 5000 / 2 = 2500. The buyer's leading tab
  // brings in the guard's apostrophe.
  LedgerRow pending = make(LedgerKind::Sold, 100, 7, 2, 5000);
  pending.counterparty = "\tBuyer";
  bea.sold.push_back(pending);
  // A price of 7 for 2 pieces is 3.5 each and is written as 4, while the total stays 7.
  LedgerRow settled = make(LedgerKind::Sold, 100, 7, 2, 7);
  settled.received = 7;
  settled.item_name = "=cmd";
  bea.sold.push_back(settled);
  // A quantity of 0 must not lead to a division: the unit price is then the whole price, 9. The
  // empty name is filled from the map's entry for item 8.
  bea.bought.push_back(make(LedgerKind::Bought, 100, 8, 0, 9, ""));
  LedgerRow cancelled = make(LedgerKind::Unsold, 100, 9, 1, 300, "a \"b\"");
  cancelled.reason = "c";
  cancelled.counterparty = "never shown";
  bea.unsold.push_back(cancelled);
  // Case matters in the reason: "c" is written as cancelled and "C" as expired. Item 0 keeps its
  // empty name although the map has an entry for 0.
  LedgerRow expired = make(LedgerKind::Unsold, 50, 0, 1, 300, "");
  expired.reason = "C";
  bea.unsold.push_back(expired);
  qv::LedgerListing l;
  l.time = 1;
  l.item_id = 9;
  l.quantity = 4;
  l.price = 10;
  l.item_name = "-x,y";
  bea.listed.push_back(l);
  auto ann = character("Ann");
  ann.bought.push_back(make(LedgerKind::Bought, 100, 1, 1, 1));
  ann.sold.push_back(make(LedgerKind::Sold, 1e9 - 86400 * 40, 1, 1, 1));  // outside 30 days

  const std::map<std::int64_t, std::string> names = {{8, "From map"}, {0, "never used"}};
  // Bea is passed first, yet Ann's row leads at time 100. Rows are expected by time, then
  // character, then type text, so Bea's items come out as 8, 9, 7, 7 and not by id.
  const std::string text = qv::export_portfolio_csv({bea, ann}, all, 1e9, &names, true);
  EXPECT_EQ(text, kHeader +
                      "1970-01-01T00:00:01Z,Bea,Emberfall,Horde,listed,9,\"'-x,y\",4,3,10,\r\n"
                      "1970-01-01T00:00:50Z,Bea,Emberfall,Horde,expired,0,,1,300,300,\r\n"
                      "1970-01-01T00:01:40Z,Ann,Emberfall,Horde,bought,1,Cloth,1,1,1,\r\n"
                      "1970-01-01T00:01:40Z,Bea,Emberfall,Horde,bought,8,From map,0,9,9,\r\n"
                      "1970-01-01T00:01:40Z,Bea,Emberfall,Horde,cancelled,9,\"a \"\"b\"\"\",1,300,300,\r\n"
                      "1970-01-01T00:01:40Z,Bea,Emberfall,Horde,sold,7,'=cmd,2,4,7,\r\n"
                      "1970-01-01T00:01:40Z,Bea,Emberfall,Horde,sold (pending),7,Cloth,2,2500,5000,'\tBuyer\r\n"
                      "2001-07-31T01:46:40Z,Ann,Emberfall,Horde,sold (pending),1,Cloth,1,1,1,\r\n");

  // A 30-day window drops the old rows but keeps the listings; without
  // listings asked for, none.
  qv::PortfolioFilter month;
  month.window = qv::PnlWindow::Last30Days;
  // Now is 1e9, so Bea's rows from 1970 and Ann's sale 40 days back both fall outside the window.
  const std::string recent = qv::export_portfolio_csv({bea, ann}, month, 1e9, nullptr, false);
  EXPECT_EQ(recent, kHeader);
  // The listing has time 1, far older than 30 days, and still appears: the window does not apply
  // to listings.
  const std::string with_listed = qv::export_portfolio_csv({bea, ann}, month, 1e9, nullptr, true);
  EXPECT_EQ(with_listed, kHeader + "1970-01-01T00:00:01Z,Bea,Emberfall,Horde,listed,9,\"'-x,y\",4,3,10,\r\n");
  qv::PortfolioFilter only_ann = all;
  only_ann.character = "Ann";
  EXPECT_EQ(qv::export_portfolio_csv({bea, ann}, only_ann, 1e9, nullptr, false).find("Bea"), std::string::npos);
}

}  // namespace
