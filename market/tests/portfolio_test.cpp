// Profit and loss: the cases worked out by hand, and a differential check
// against a deliberately plain second implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "market/portfolio.h"

namespace {

using qv::CostBasis;
using qv::LedgerCharacter;
using qv::LedgerKind;
using qv::LedgerRow;
using qv::PnlWindow;
using qv::PortfolioFilter;

// A fixed present passed into each call, so the window edges and the random rows dated back from
// it never depend on the real clock.
const double kNow = 1700000000;

LedgerRow row(LedgerKind kind, double time, std::int64_t id, std::int64_t qty, std::int64_t price,
              std::int64_t received = 0, std::string name = "") {
  LedgerRow r;
  r.kind = kind;
  r.time = time;
  r.item_id = id;
  r.quantity = qty;
  r.price = price;
  r.received = received;
  r.item_name = std::move(name);
  return r;
}
// The price covers the whole quantity, not one unit: bought(10, 1, 10, 1000) is ten units at 100
// each.
LedgerRow bought(double t, std::int64_t id, std::int64_t qty, std::int64_t price) {
  return row(LedgerKind::Bought, t, id, qty, price);
}
// The price is what the buyer paid for the whole quantity and received is what reached the seller.
// A received of 0 marks a sale whose money is still in the mail.
LedgerRow sold(double t, std::int64_t id, std::int64_t qty, std::int64_t price, std::int64_t received) {
  return row(LedgerKind::Sold, t, id, qty, price, received);
}
// Quantity and price are fixed because the results for unsold rows rest on the deposit and the
// reason. Just the exact reason "c" counts as cancelled; "cx", "C" and the empty reason count as
// expired.
LedgerRow unsold(double t, std::int64_t id, std::int64_t deposit, std::string reason) {
  LedgerRow r = row(LedgerKind::Unsold, t, id, 1, 100);
  r.deposit = deposit;
  r.reason = std::move(reason);
  return r;
}

// Deals one mixed row list out to the three lists of a character by kind, keeping the order within
// each list. The flavor, account and realm are the same for each character made here, so filter
// tests can tell them apart by name alone.
LedgerCharacter who(std::string name, std::vector<LedgerRow> rows) {
  LedgerCharacter c;
  c.flavor = "_forever_";
  c.account = "A";
  c.realm = "R";
  c.character = std::move(name);
  for (auto& r : rows) {
    (r.kind == LedgerKind::Sold ? c.sold : r.kind == LedgerKind::Bought ? c.bought : c.unsold).push_back(r);
  }
  return c;
}

PortfolioFilter all_time() {
  PortfolioFilter f;
  f.window = PnlWindow::AllTime;
  return f;
}

TEST(Portfolio, FifoLotsAndShares) {
  // The lot costs 100 a unit, so four units cost 400 and 800 received leaves 400 realized. The cut
  // is the price less the money received, 850 - 800 = 50.
  auto r = qv::compute_portfolio({who("A", {bought(10, 1, 10, 1000), sold(20, 1, 4, 850, 800)})}, all_time(), kNow,
                                 CostBasis::Fifo, 10);
  EXPECT_EQ(r.cost, 400);
  EXPECT_EQ(r.realized, 400);
  EXPECT_EQ(r.gross, 850);
  EXPECT_EQ(r.cut, 50);
  // The lot keeps 6 units for 600: the next six units cost 600.
  r = qv::compute_portfolio({who("A", {bought(10, 1, 10, 1000), sold(20, 1, 4, 800, 800), sold(30, 1, 6, 1, 1)})},
                            all_time(), kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.cost, 1000);

  // 3 units for 100: 33, then 34, then the remaining 33.
  std::vector<std::int64_t> costs;
  // Each pass recomputes everything with one more sale, so the costs collected are running totals.
  // One of three units costs 33.3, rounded to 33; one of the two left costs 67 / 2 = 33.5, rounded
  // up to 34; the last takes the 33 that remain, so no coin is lost to rounding.
  std::vector<LedgerRow> rows = {bought(1, 5, 3, 100)};
  for (int i = 0; i < 3; ++i) {
    rows.push_back(sold(10 + i, 5, 1, 50, 50));
    auto p = qv::compute_portfolio({who("A", rows)}, all_time(), kNow, CostBasis::Fifo, 10);
    costs.push_back(p.cost);
  }
  EXPECT_EQ(costs, (std::vector<std::int64_t>{33, 67, 100}));

  // A sale bigger than the lots costs only what it finds.
  r = qv::compute_portfolio({who("A", {bought(1, 5, 2, 100), sold(2, 5, 5, 500, 500), sold(3, 6, 2, 10, 10)})},
                            all_time(), kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.cost, 100);
  ASSERT_EQ(r.items.size(), 2u);
  // Lines run from the highest realized amount down: item 5 made 500 - 100 = 400 and item 6 made
  // 10.
  EXPECT_EQ(r.items[0].item_id, 5);
  // Five units were sold and the lot held two, so three have no known cost.
  EXPECT_EQ(r.items[0].uncosted_units, 3);
  EXPECT_EQ(r.items[1].uncosted_units, 2);
  EXPECT_EQ(r.items[1].cost, 0);
}

TEST(Portfolio, AverageCost) {
  auto r = qv::compute_portfolio(
      {who("A", {bought(1, 1, 2, 100), bought(2, 1, 2, 300), sold(3, 1, 1, 200, 200), sold(4, 1, 3, 900, 900)})},
      all_time(), kNow, CostBasis::Average, 10);
  // The pool holds 4 units for 400. The first sale takes one unit for 100, and the second empties
  // the pool and takes the 300 left.
  EXPECT_EQ(r.cost, 100 + 300);
  auto one = qv::compute_portfolio({who("A", {bought(1, 1, 2, 100), bought(2, 1, 2, 300), sold(3, 1, 1, 200, 200)})},
                                   all_time(), kNow, CostBasis::Average, 10);
  EXPECT_EQ(one.cost, 100);
  // Any basis value but 1 is first-in-first-out.
  auto odd = qv::compute_portfolio({who("A", {bought(1, 1, 2, 100), bought(2, 1, 2, 300), sold(3, 1, 1, 200, 200)})},
                                   all_time(), kNow, static_cast<CostBasis>(7), 10);
  // The oldest lot is 2 units for 100, so one unit costs 50, where the average would give 100.
  EXPECT_EQ(odd.cost, 50);
}

TEST(Portfolio, OrderWindowsAndMail) {
  // The same second: the purchase comes first, even from another character.
  auto r = qv::compute_portfolio({who("A", {sold(5, 1, 1, 100, 100)}), who("B", {bought(5, 1, 1, 40)})}, all_time(),
                                 kNow, CostBasis::Fifo, 10);
  // The sale sits in the first character's list, so without the tie rule it would be handled
  // before the purchase, find no lot and cost 0.
  EXPECT_EQ(r.cost, 40);
  // Bought 100 days ago, sold yesterday, 7-day window: costed, no purchase counted.
  PortfolioFilter week;
  week.window = PnlWindow::Last7Days;
  r = qv::compute_portfolio({who("A", {bought(kNow - 100 * 86400, 1, 1, 40), sold(kNow - 86400, 1, 1, 100, 95)})}, week,
                            kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.purchases, 0);
  EXPECT_EQ(r.spent, 0);
  EXPECT_EQ(r.sales, 1);
  EXPECT_EQ(r.cost, 40);
  // The realized amount is 95 - 40: the cost of the unit sold is taken off even though its
  // purchase falls outside the window.
  EXPECT_EQ(r.realized, 55);
  // A sale awaiting mail counts, holds its value and uses up its lot.
  r = qv::compute_portfolio({who("A", {bought(1, 1, 1, 40), sold(2, 1, 1, 100, 0), sold(3, 1, 1, 100, 90)})},
                            all_time(), kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.sales, 2);
  EXPECT_EQ(r.awaiting_mail, 1);
  EXPECT_EQ(r.awaiting_value, 100);
  // The unpaid sale took the only lot, but its cost is not added to the total until the money
  // arrives. The paid sale after it finds nothing left, hence cost 0 and one uncosted unit.
  EXPECT_EQ(r.cost, 0);
  EXPECT_EQ(r.items.at(0).uncosted_units, 1);
  // The average uses the sale price of both sales, paid or not, so it is 200 / 2 and the 90
  // received plays no part.
  EXPECT_EQ(r.average_sale, 100);
  EXPECT_DOUBLE_EQ(r.sell_through, 1.0);
  // A sale before the window uses up its lot too.
  r = qv::compute_portfolio({who("A", {bought(1, 1, 1, 40), sold(2, 1, 1, 100, 90), sold(kNow, 1, 1, 100, 90)})}, week,
                            kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.cost, 0);
  EXPECT_EQ(r.sales, 1);
}

TEST(Portfolio, UnsoldRowsAndFilter) {
  auto chars =
      std::vector<LedgerCharacter>{who("A", {unsold(1, 1, 10, "c"), unsold(2, 1, 20, "cx"), unsold(3, 1, 30, "C"),
                                             unsold(4, 1, 40, ""), sold(5, 1, 1, 10, 10)}),
                                   who("B", {unsold(1, 2, 1000, "c")})};
  // Listings carry nothing but a price here, because the result takes just their number and their
  // summed price.
  chars[0].listed.resize(2);
  chars[0].listed[0].price = 5;
  chars[0].listed[1].price = 7;
  auto r = qv::compute_portfolio(chars, all_time(), kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.unsold, 5);
  EXPECT_EQ(r.cancelled, 2);
  EXPECT_EQ(r.expired, 3);
  EXPECT_EQ(r.deposits_lost, 1100);
  // Lost deposits count against the profit: 10 received less 10 + 20 + 30 + 40 + 1000.
  EXPECT_EQ(r.realized, 10 - 1100);
  EXPECT_EQ(r.listings, 2);
  EXPECT_EQ(r.listed_value, 12);
  // One sale out of one sale plus five unsold auctions.
  EXPECT_DOUBLE_EQ(r.sell_through, 1.0 / 6.0);
  PortfolioFilter only_b = all_time();
  only_b.character = "B";
  r = qv::compute_portfolio(chars, only_b, kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.unsold, 1);
  EXPECT_EQ(r.listings, 0);
  // Filter fields must all match. Character B is still there, but who() puts it on account "A", so
  // nothing is selected.
  only_b.account = "other";
  r = qv::compute_portfolio(chars, only_b, kNow, CostBasis::Fifo, 10);
  EXPECT_EQ(r.unsold, 0);
  // Nothing in the window: zeros, but the listings still count.
  PortfolioFilter week;
  week.window = PnlWindow::Last7Days;
  r = qv::compute_portfolio(chars, week, kNow, CostBasis::Fifo, 10);
  // The rows are dated 1 to 5 seconds after the epoch, far before the week that ends at kNow.
  EXPECT_EQ(r.sales + r.unsold + r.purchases, 0);
  // With no rows both ratios would divide by zero; they are defined as 0 instead.
  EXPECT_EQ(r.sell_through, 0);
  EXPECT_EQ(r.average_sale, 0);
  EXPECT_TRUE(r.daily.empty());
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.listings, 2);
}

TEST(Portfolio, ItemLinesWinnersLosersAndDays) {
  std::vector<LedgerRow> rows;
  // Items 1 to 12 realize 100 to 1200. With a limit of ten, the winners are items 12 down to 3;
  // items 2 and 1 and the small rows below fall off the end.
  for (int i = 1; i <= 12; ++i) rows.push_back(sold(86400.0 * i, i, 1, 100 * i, 100 * i));
  rows.push_back(sold(86400 * 30 + 5, 20, 1, 0, 0));  // awaiting: no item line, no day
  rows.push_back(unsold(86400 * 20, 21, 7, ""));      // a loser
  rows.push_back(unsold(86400 * 20, 22, 9, "c"));     // the worst
  LedgerRow zero = sold(86400 * 21, 23, 1, 10, 10);   // realized exactly 0
  // Bought a second before the sale's day begins, for exactly what the sale brings in: 10 - 10 =
  // 0, which is neither a winner nor a loser. Pushing order does not matter here, as the time
  // decides.
  rows.push_back(bought(86400 * 21 - 1, 23, 1, 10));
  rows.push_back(zero);
  // Keyless rows share one line with an empty name; names group case-blind.
  LedgerRow keyless = sold(86400 * 22, 0, 1, 1, 1);
  LedgerRow n1 = sold(86400 * 22, 0, 1, 3, 3);
  n1.item_name = "Linen";
  LedgerRow n2 = sold(86400 * 22, 0, 1, 3, 3);
  n2.item_name = "LINEN";
  rows.push_back(keyless);
  rows.push_back(keyless);
  rows.push_back(n1);
  rows.push_back(n2);
  auto r = qv::compute_portfolio({who("A", rows)}, all_time(), kNow, CostBasis::Fifo, 10);
  ASSERT_EQ(r.winners.size(), 10u);
  EXPECT_EQ(r.winners.front().item_id, 12);
  EXPECT_EQ(r.winners.back().item_id, 3);
  ASSERT_EQ(r.losers.size(), 2u);
  // Losers start with the largest loss, so the 9 lost on item 22 comes before the 7 lost on item
  // 21.
  EXPECT_EQ(r.losers[0].item_id, 22);
  EXPECT_EQ(r.losers[1].item_id, 21);
  for (const auto& line : r.winners) EXPECT_NE(line.item_id, 23);
  std::int64_t sum = 0;
  int keyless_lines = 0, linen_lines = 0;
  for (const auto& line : r.items) {
    sum += line.realized;
    if (line.item_id == 0 && line.name.empty()) {
      ++keyless_lines;
      EXPECT_EQ(line.revenue, 2);
    }
    // Both spellings share one line, and it shows the spelling that came first.
    if (line.name == "Linen") {
      ++linen_lines;
      EXPECT_EQ(line.units_sold, 2);
    }
  }
  EXPECT_EQ(keyless_lines, 1);
  EXPECT_EQ(linen_lines, 1);
  // Item lines must add up to the total. The awaiting sale has no line, but it adds nothing to the
  // realized total either.
  EXPECT_EQ(sum, r.realized);
  ASSERT_FALSE(r.daily.empty());
  EXPECT_EQ(r.daily.back().cumulative, r.realized);
  // A day is named by the second it starts at, and the earliest sale is at exactly 86400.
  EXPECT_EQ(r.daily.front().day, 86400);
  for (const auto& d : r.daily) EXPECT_NE(d.day, 86400 * 30);
}

// Sums of extreme amounts stop at the 64-bit limits.
TEST(Portfolio, ExtremeAmountsSaturate) {
  std::vector<LedgerRow> rows;
  // Ten thousand sales of just under 10^15 come to almost 10^19, beyond the 64-bit maximum of
  // about 9.22 * 10^18.
  for (int i = 0; i < 10000; ++i) rows.push_back(sold(1000 + i, 1, 1, 999999999999999, 999999999999999));
  rows.push_back(unsold(5, 2, 999999999999999, "c"));
  auto chars = std::vector<LedgerCharacter>{who("A", rows)};
  auto r = qv::compute_portfolio(chars, all_time(), kNow, CostBasis::Fifo, 10);
  const auto top = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(r.revenue, top);
  EXPECT_EQ(r.gross, top);
  // The total takes the deposit off the revenue after that has stopped at the limit, so it ends
  // below the maximum. The daily figure starts from the deposit and adds the sales afterwards, so
  // it reaches the limit; the two differ here by design of the order of sums.
  EXPECT_EQ(r.realized, top - 999999999999999);
  EXPECT_EQ(r.daily.back().cumulative, top);  // the lost deposit came first, then the sums ran into the limit
  EXPECT_EQ(r.average_sale, top / 10000);     // the saturated sum over the count
  // Purchases saturate as well, and the pool cost stays in range.
  std::vector<LedgerRow> buys;
  for (int i = 0; i < 10000; ++i) buys.push_back(bought(i + 1, 1, 1000000000000, 999999999999999));
  // The sale takes 999 whole lots and part of the next one, which makes the partial cost a product
  // of very large numbers.
  buys.push_back(sold(20000, 1, 999999999999999, 5, 5));
  // The two bases give different costs for this sale, so the loop checks just that the cost stays
  // positive.
  for (CostBasis b : {CostBasis::Fifo, CostBasis::Average}) {
    auto p = qv::compute_portfolio({who("B", buys)}, all_time(), kNow, b, 10);
    EXPECT_EQ(p.spent, top);
    EXPECT_GT(p.cost, 0);
  }
  // Times that are not numbers sort and count without harm.
  LedgerRow nan_row = sold(std::nan(""), 1, 1, 5, 5);
  LedgerRow inf_row = sold(INFINITY, 1, 1, 5, 5);
  auto p = qv::compute_portfolio({who("C", {nan_row, inf_row, bought(std::nan(""), 1, 1, 3)})}, all_time(), kNow,
                                 CostBasis::Fifo, 10);
  EXPECT_EQ(p.sales, 1);
}

// ---- a plain second implementation: lists and linear search ----

struct PlainLine {
  // The grouping key is kept beside the item because lookups use it and it is the last tie-break
  // when the lines are sorted.
  std::string key;
  qv::PortfolioItem item;
};

// Takes the same arguments as compute_portfolio and must give an equal result. Its sums are
// ordinary integer additions that do not stop at the 64-bit limits, so it is for modest amounts
// like those of random_row. Item keys come from qv::portfolio_item_key, not from a second set of
// rules.
qv::PortfolioResult plain_portfolio(const std::vector<LedgerCharacter>& chars, const PortfolioFilter& f, double now,
                                    CostBasis basis, std::size_t limit) {
  qv::PortfolioResult res;
  // A row exactly at the start is inside the window, as later tests use time >= start. All time
  // starts at 0.
  double start = f.window == PnlWindow::Last7Days    ? now - 7 * 86400.0
                 : f.window == PnlWindow::Last30Days ? now - 30 * 86400.0
                 : f.window == PnlWindow::Last90Days ? now - 90 * 86400.0
                                                     : 0;
  std::vector<PlainLine> lines;
  // Finds or adds the line of a row. A line that began without an id or a name takes it from the
  // first later row that has one. The reference points into a growing vector, so it must be used
  // before the next call.
  auto line_of = [&](const LedgerRow& r) -> qv::PortfolioItem& {
    std::string key = qv::portfolio_item_key(r);
    for (auto& l : lines)
      if (l.key == key) {
        if (l.item.item_id == 0) l.item.item_id = r.item_id;
        if (l.item.name.empty()) l.item.name = r.item_name;
        return l.item;
      }
    lines.push_back({key, {}});
    lines.back().item.item_id = r.item_id;
    lines.back().item.name = r.item_name;
    return lines.back().item;
  };
  std::vector<qv::DailyPnl> days;
  auto day_of = [&](double t) -> qv::DailyPnl& {
    // Rounds down to the start of the UTC day: 90000 / 86400 is 1.04, so the day is 86400. The
    // reference has the same short life as the one from line_of.
    double d = std::floor(t / 86400) * 86400;
    for (auto& x : days)
      if (x.day == d) return x;
    days.push_back({});
    days.back().day = d;
    return days.back();
  };
  struct Lot {
    std::string key;
    std::int64_t units, cost;
  };
  std::vector<Lot> lots;  // all keys, oldest first
  std::vector<Lot> pools;
  // Points at the caller's rows, which outlive the call. The number is 0 for a purchase and 1 for
  // a sale, and doubles as the order within one second.
  std::vector<std::pair<const LedgerRow*, int>> events;
  long long sale_sum = 0, sale_n = 0;
  for (const auto& c : chars) {
    bool sel = (f.flavor.empty() || f.flavor == c.flavor) && (f.account.empty() || f.account == c.account) &&
               (f.realm.empty() || f.realm == c.realm) && (f.character.empty() || f.character == c.character);
    // A character left out by the filter gives no lots either, so its purchases cannot cost
    // another character's sales.
    if (!sel) continue;
    for (const auto& l : c.listed) {
      res.listings++;
      res.listed_value += l.price;
    }
    // Purchases and sales go in whatever their age, since those before the window still decide
    // which lots remain. Unsold rows touch no lot and can be cut off at once.
    for (const auto& r : c.bought) events.push_back({&r, 0});
    for (const auto& r : c.sold) events.push_back({&r, 1});
    for (const auto& r : c.unsold) {
      if (r.time < start) continue;
      res.unsold++;
      (r.reason == "c" ? res.cancelled : res.expired)++;
      res.deposits_lost += r.deposit;
      auto& l = line_of(r);
      l.deposits_lost += r.deposit;
      l.realized -= r.deposit;
      day_of(r.time).realized -= r.deposit;
    }
  }
  // Insertion sort: stable by construction.
  for (std::size_t i = 1; i < events.size(); ++i) {
    for (std::size_t j = i; j > 0; --j) {
      auto& a = events[j - 1];
      auto& b = events[j];
      // At equal times just a sale standing before a purchase is moved. Equal rows of one kind
      // keep the order they were collected in, which settles who gets the older lot.
      bool after = a.first->time > b.first->time || (a.first->time == b.first->time && a.second > b.second);
      if (!after) break;
      std::swap(a, b);
    }
  }
  for (auto& [r, tag] : events) {
    std::string key = qv::portfolio_item_key(*r);
    if (tag == 0) {
      // Without a key or a whole unit there is nothing a later sale could match, so no lot is
      // made; the purchase itself still counts below.
      if (!key.empty() && r->quantity >= 1) {
        lots.push_back({key, r->quantity, r->price});
        bool found = false;
        for (auto& p : pools)
          if (p.key == key) {
            p.units += r->quantity;
            p.cost += r->price;
            found = true;
          }
        if (!found) pools.push_back({key, r->quantity, r->price});
      }
      if (r->time >= start) {
        res.purchases++;
        res.spent += r->price;
        auto& l = line_of(*r);
        l.units_bought += r->quantity;
        l.spent += r->price;
        day_of(r->time).spent += r->price;
      }
      continue;
    }
    std::int64_t cost = 0, matched = 0;
    // Average is the one basis that draws on the pools; every other value falls through to the
    // lots.
    if (!key.empty() && basis == CostBasis::Average) {
      for (auto& p : pools) {
        if (p.key != key) continue;
        std::int64_t m = std::min(p.units, r->quantity);
        if (m >= 1) {
          // Emptying the pool takes its whole cost, so no rounding remainder stays behind with
          // zero units. Otherwise the share is rounded half up.
          cost = r->quantity >= p.units ? p.cost : (std::int64_t)std::floor((double)p.cost * m / p.units + 0.5);
          matched = m;
          p.units -= m;
          p.cost -= cost;
        }
      }
    } else if (!key.empty()) {
      std::int64_t remaining = r->quantity;
      for (std::size_t i = 0; i < lots.size() && remaining >= 1;) {
        if (lots[i].key != key) {
          ++i;
          continue;
        }
        Lot& lot = lots[i];
        std::int64_t take = std::min(lot.units, remaining);
        // A lot used up hands over all the cost it has left; a part of one is rounded half up, as
        // 67 * 1 / 2 + 0.5 gives 34.
        std::int64_t share = take < 1 ? 0
                             : remaining >= lot.units
                                 ? lot.cost
                                 : (std::int64_t)std::floor((double)lot.cost * take / lot.units + 0.5);
        // Must be decided before the lot shrinks. Selling 4 from a lot of 6 leaves 2, and asking 4
        // >= 2 afterwards would throw away the two units left.
        bool gone = remaining >= lot.units;
        lot.units -= take;
        lot.cost -= share;
        cost += share;
        matched += take;
        remaining -= take;
        // After an erase the next lot slides into this position, so the index stays where it is.
        if (gone)
          lots.erase(lots.begin() + i);
        else
          ++i;
      }
    }
    // Older sales leave only here, after they have used up their lots.
    if (r->time < start) continue;
    res.sales++;
    // Sales at price 0 stay out of the average, while unpaid sales with a price are in it.
    if (r->price > 0) {
      sale_n++;
      sale_sum += r->price;
    }
    // Only a paid sale gets an item line, a day and a cost. For an unpaid one the cost just worked
    // out is dropped, though its lot is gone.
    if (r->received > 0) {
      res.gross += r->price;
      res.revenue += r->received;
      // Receiving more than the price adds nothing to the cut instead of lowering it.
      if (r->price - r->received > 0) res.cut += r->price - r->received;
      res.cost += cost;
      auto& l = line_of(*r);
      l.units_sold += r->quantity;
      l.revenue += r->received;
      l.cost += cost;
      l.uncosted_units += r->quantity - matched;
      l.realized += r->received - cost;
      auto& d = day_of(r->time);
      d.revenue += r->received;
      d.realized += r->received - cost;
    } else {
      res.awaiting_mail++;
      res.awaiting_value += r->price;
    }
  }
  // Money spent on stock still held is not a loss, so just the cost of units sold is taken off,
  // never the spending.
  res.realized = res.revenue - res.deposits_lost - res.cost;
  res.sell_through = res.sales + res.unsold > 0 ? (double)res.sales / (res.sales + res.unsold) : 0;
  res.average_sale = sale_n ? sale_sum / sale_n : 0;
  // The tie-breaks go down to the key, which is unique per line, because std::sort does not keep
  // the order of equal elements.
  std::sort(lines.begin(), lines.end(), [](const PlainLine& a, const PlainLine& b) {
    if (a.item.realized != b.item.realized) return a.item.realized > b.item.realized;
    if (a.item.item_id != b.item.item_id) return a.item.item_id < b.item.item_id;
    if (a.item.name != b.item.name) return a.item.name < b.item.name;
    return a.key < b.key;
  });
  for (auto& l : lines) res.items.push_back(l.item);
  for (auto& l : res.items)
    if (l.realized > 0 && res.winners.size() < limit) res.winners.push_back(l);
  // Walking the sorted items backwards puts the largest loss first.
  for (auto it = res.items.rbegin(); it != res.items.rend(); ++it)
    if (it->realized < 0 && res.losers.size() < limit) res.losers.push_back(*it);
  std::sort(days.begin(), days.end(), [](auto& a, auto& b) { return a.day < b.day; });
  // The running sum needs the days in date order, so it comes after the sort.
  long long run = 0;
  for (auto& d : days) {
    run += d.realized;
    d.cumulative = run;
  }
  res.daily = days;
  return res;
}

// Draws from small ranges so that rows often share an item, a time or a name. Some rows have no
// identity at all, and some names differ just in case.
LedgerRow random_row(std::mt19937& rng, LedgerKind kind) {
  LedgerRow r;
  r.kind = kind;
  // Reaches back as far as 119 days and two hours, so rows fall on both sides of the 7, 30 and 90
  // day limits.
  r.time = kNow - 86400.0 * (rng() % 120) - (rng() % 3) * 3600;  // many equal times
  switch (rng() % 4) {
    case 0: r.item_id = 1 + rng() % 4; break;
    case 1: r.item_key = "k" + std::to_string(rng() % 3); break;
    case 2: r.item_name = (rng() % 2 ? "Ore" : "ORE") + std::to_string(rng() % 2); break;
    default: break;
  }
  // May replace the name chosen above, or give one to a row that has an id or a key, so that lines
  // pick up a name later than their id.
  if (rng() % 3 == 0) r.item_name = "Name" + std::to_string(rng() % 3);
  // Zero is included on purpose of coverage: such a purchase makes no lot and such a sale takes
  // none.
  r.quantity = rng() % 6;
  r.price = rng() % 5 == 0 ? 0 : 1 + rng() % 1000;
  // Either unpaid, paid in full, or paid with 5 percent off rounded down, as 999 * 95 / 100 gives
  // 949.
  if (kind == LedgerKind::Sold) r.received = rng() % 4 == 0 ? 0 : (rng() % 2 ? r.price : r.price * 95 / 100);
  if (kind == LedgerKind::Unsold) {
    r.deposit = rng() % 50;
    r.reason = rng() % 2 ? "c" : "";
  }
  return r;
}

// Compares field by field so that a failure names the figure that differs. The lists must agree in
// order as well as in content.
void expect_same(const qv::PortfolioResult& a, const qv::PortfolioResult& b) {
  EXPECT_EQ(a.sales, b.sales);
  EXPECT_EQ(a.purchases, b.purchases);
  EXPECT_EQ(a.unsold, b.unsold);
  EXPECT_EQ(a.expired, b.expired);
  EXPECT_EQ(a.cancelled, b.cancelled);
  EXPECT_EQ(a.awaiting_mail, b.awaiting_mail);
  EXPECT_EQ(a.gross, b.gross);
  EXPECT_EQ(a.revenue, b.revenue);
  EXPECT_EQ(a.cut, b.cut);
  EXPECT_EQ(a.awaiting_value, b.awaiting_value);
  EXPECT_EQ(a.spent, b.spent);
  EXPECT_EQ(a.deposits_lost, b.deposits_lost);
  EXPECT_EQ(a.cost, b.cost);
  EXPECT_EQ(a.realized, b.realized);
  EXPECT_EQ(a.sell_through, b.sell_through);
  EXPECT_EQ(a.average_sale, b.average_sale);
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.winners, b.winners);
  EXPECT_EQ(a.losers, b.losers);
  EXPECT_EQ(a.listings, b.listings);
  EXPECT_EQ(a.listed_value, b.listed_value);
  EXPECT_EQ(a.daily, b.daily);
}

TEST(Portfolio, AgreesWithAPlainImplementation) {
  // The fixed seed gives the same number sequence on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<LedgerCharacter> chars;
    const int n = 1 + rng() % 4;
    for (int c = 0; c < n; ++c) {
      LedgerCharacter ch;
      // Flavor alternates and the realm changes after the second character, so each filter below
      // can select a part of the characters.
      ch.flavor = c % 2 ? "_forever_" : "_classic_era_";
      ch.account = "A";
      ch.realm = c < 2 ? "R1" : "R2";
      ch.character = "C" + std::to_string(c);
      for (int i = rng() % 12; i > 0; --i) ch.bought.push_back(random_row(rng, LedgerKind::Bought));
      for (int i = rng() % 12; i > 0; --i) ch.sold.push_back(random_row(rng, LedgerKind::Sold));
      for (int i = rng() % 5; i > 0; --i) ch.unsold.push_back(random_row(rng, LedgerKind::Unsold));
      for (int i = rng() % 3; i > 0; --i) {
        qv::LedgerListing l;
        l.price = rng() % 500;
        ch.listed.push_back(l);
      }
      chars.push_back(ch);
    }
    PortfolioFilter f;
    f.window = static_cast<PnlWindow>(rng() % 4);
    switch (rng() % 4) {
      case 0: f.character = "C" + std::to_string(rng() % n); break;
      case 1: f.realm = "R1"; break;
      case 2: f.flavor = "_forever_"; break;
      default: break;
    }
    const CostBasis basis = rng() % 2 ? CostBasis::Average : CostBasis::Fifo;
    // Includes 0, where both the winners and the losers must stay empty.
    const std::size_t limit = rng() % 5;
    SCOPED_TRACE(round);
    auto got = qv::compute_portfolio(chars, f, kNow, basis, limit);
    expect_same(got, plain_portfolio(chars, f, kNow, basis, limit));
    // These sums are checked within the one result, so they would also catch a mistake that both
    // implementations share.
    std::int64_t items_sum = 0, days_sum = 0;
    for (const auto& l : got.items) items_sum += l.realized;
    for (const auto& d : got.daily) days_sum += d.realized;
    EXPECT_EQ(items_sum, got.realized);
    EXPECT_EQ(days_sum, got.realized);
    if (!got.daily.empty()) {
      EXPECT_EQ(got.daily.back().cumulative, got.realized);
    }
    // Stops at the first round that differs, whose number SCOPED_TRACE adds to the messages.
    if (HasFailure()) break;
  }
}

}  // namespace
