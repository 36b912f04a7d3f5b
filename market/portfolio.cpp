#include "market/portfolio.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>

namespace qv {

double pnl_window_start(PnlWindow window, double now) {
  switch (window) {
    case PnlWindow::Last7Days: return now - 604800;
    case PnlWindow::Last30Days: return now - 2592000;
    case PnlWindow::Last90Days: return now - 7776000;
    default: return 0;
  }
}

bool portfolio_selects(const PortfolioFilter& f, const LedgerCharacter& c) {
  return (f.flavor.empty() || f.flavor == c.flavor) && (f.account.empty() || f.account == c.account) &&
         (f.realm.empty() || f.realm == c.realm) && (f.character.empty() || f.character == c.character);
}

std::string portfolio_item_key(const LedgerRow& row) {
  if (row.item_id != 0) return "i" + std::to_string(row.item_id);
  if (!row.item_key.empty()) return "h" + row.item_key;
  if (!row.item_name.empty()) {
    std::string k = "n" + row.item_name;
    for (char& c : k)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
  }
  return std::string();
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t sub_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

namespace {

// floor(x + 0.5) as a whole number, held to the 64-bit range.
std::int64_t round_share(double x) {
  double r = std::floor(x + 0.5);
  if (!(r > -9.2e18)) return r < 0 ? std::numeric_limits<std::int64_t>::min() : 0;
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

struct Lot {
  std::int64_t units;
  std::int64_t cost;
};

struct Book {
  std::deque<Lot> lots;
  std::int64_t pool_units = 0;
  std::int64_t pool_cost = 0;
};

struct Event {
  const LedgerRow* row;
  int tag;  // 0 bought, 1 sold
};

// Times order events; a time that is not a number goes first, so the order
// is total whatever the rows hold.
double order_time(double t) { return std::isnan(t) ? -std::numeric_limits<double>::infinity() : t; }

void touch(PortfolioItem& line, const LedgerRow& row) {
  if (line.item_id == 0) line.item_id = row.item_id;
  if (line.name.empty()) line.name = row.item_name;
}

// The cost of a sale's units, taken out of the key's lots or pool.
void take_cost(Book* book, const LedgerRow& row, CostBasis basis, std::int64_t& cost, std::int64_t& matched) {
  cost = 0;
  matched = 0;
  if (!book) return;
  if (basis == CostBasis::Average) {
    std::int64_t m = std::min(book->pool_units, row.quantity);
    if (m < 1) return;
    if (row.quantity >= book->pool_units)
      cost = book->pool_cost;
    else
      cost = round_share(static_cast<double>(book->pool_cost) * static_cast<double>(m) /
                         static_cast<double>(book->pool_units));
    matched = m;
    book->pool_units -= m;
    book->pool_cost = sub_saturating(book->pool_cost, cost);
    return;
  }
  std::int64_t remaining = row.quantity;
  while (remaining >= 1 && !book->lots.empty()) {
    Lot& lot = book->lots.front();
    const std::int64_t take = std::min(lot.units, remaining);
    std::int64_t share;
    if (take < 1)
      share = 0;
    else if (remaining >= lot.units)
      share = lot.cost;
    else
      share = round_share(static_cast<double>(lot.cost) * static_cast<double>(take) / static_cast<double>(lot.units));
    const bool used_up = remaining >= lot.units;
    lot.units -= take;
    lot.cost = sub_saturating(lot.cost, share);
    if (used_up) book->lots.pop_front();
    cost = add_saturating(cost, share);
    matched = add_saturating(matched, take);
    remaining -= take;
  }
}

// The sums of one portfolio, gathered event by event.
struct Tally {
  PortfolioResult res;
  double start = 0;  // the window's start
  std::map<std::string, PortfolioItem> items;
  std::map<std::string, Book> books;
  std::map<double, DailyPnl> days;
  std::vector<Event> events;
  std::int64_t sale_sum = 0, sale_count = 0;

  bool in_window(double t) const { return t >= start; }
  static double day_of(double t) { return std::floor(t / 86400) * 86400; }

  // A character's listings and unsold rows now; its purchases and sales
  // become events, taken in time order later.
  void add_character(const LedgerCharacter& c) {
    for (const auto& l : c.listed) {
      ++res.listings;
      res.listed_value = add_saturating(res.listed_value, l.price);
    }
    for (const auto& r : c.bought) events.push_back({&r, 0});
    for (const auto& r : c.sold) events.push_back({&r, 1});
    for (const auto& r : c.unsold) {
      if (!in_window(r.time)) continue;
      ++res.unsold;
      if (r.reason == "c")
        ++res.cancelled;
      else
        ++res.expired;
      res.deposits_lost = add_saturating(res.deposits_lost, r.deposit);
      PortfolioItem& line = items[portfolio_item_key(r)];
      touch(line, r);
      line.deposits_lost = add_saturating(line.deposits_lost, r.deposit);
      line.realized = sub_saturating(line.realized, r.deposit);
      DailyPnl& d = days[day_of(r.time)];
      d.realized = sub_saturating(d.realized, r.deposit);
    }
  }

  // A purchase fills the item's book, and counts when in the window.
  void add_purchase(const LedgerRow& r, const std::string& key) {
    if (!key.empty() && r.quantity >= 1) {
      Book& b = books[key];
      b.lots.push_back({r.quantity, r.price});
      b.pool_units = add_saturating(b.pool_units, r.quantity);
      b.pool_cost = add_saturating(b.pool_cost, r.price);
    }
    if (in_window(r.time)) {
      ++res.purchases;
      res.spent = add_saturating(res.spent, r.price);
      PortfolioItem& line = items[key];
      touch(line, r);
      line.units_bought = add_saturating(line.units_bought, r.quantity);
      line.spent = add_saturating(line.spent, r.price);
      DailyPnl& d = days[day_of(r.time)];
      d.spent = add_saturating(d.spent, r.price);
    }
  }

  // A sale takes its cost from the item's book, and counts when in the window.
  void add_sale(const LedgerRow& r, const std::string& key, CostBasis basis) {
    std::int64_t cost = 0, matched = 0;
    if (!key.empty()) {
      auto it = books.find(key);
      take_cost(it == books.end() ? nullptr : &it->second, r, basis, cost, matched);
    }
    if (!in_window(r.time)) return;
    ++res.sales;
    if (r.price > 0) {
      ++sale_count;
      sale_sum = add_saturating(sale_sum, r.price);
    }
    if (r.received > 0) {
      res.gross = add_saturating(res.gross, r.price);
      res.revenue = add_saturating(res.revenue, r.received);
      if (r.price > r.received) res.cut = add_saturating(res.cut, sub_saturating(r.price, r.received));
      res.cost = add_saturating(res.cost, cost);
      PortfolioItem& line = items[key];
      touch(line, r);
      const std::int64_t gain = sub_saturating(r.received, cost);
      line.units_sold = add_saturating(line.units_sold, r.quantity);
      line.revenue = add_saturating(line.revenue, r.received);
      line.cost = add_saturating(line.cost, cost);
      line.uncosted_units = add_saturating(line.uncosted_units, sub_saturating(r.quantity, matched));
      line.realized = add_saturating(line.realized, gain);
      DailyPnl& d = days[day_of(r.time)];
      d.revenue = add_saturating(d.revenue, r.received);
      d.realized = add_saturating(d.realized, gain);
    } else {
      ++res.awaiting_mail;
      res.awaiting_value = add_saturating(res.awaiting_value, r.price);
    }
  }

  // The totals, the item lines in order with the winners and losers, and
  // the daily running sum.
  void finish(std::size_t limit) {
    res.realized = sub_saturating(sub_saturating(res.revenue, res.deposits_lost), res.cost);
    const double both = static_cast<double>(res.sales) + static_cast<double>(res.unsold);
    res.sell_through = both > 0 ? static_cast<double>(res.sales) / both : 0.0;
    res.average_sale = sale_count > 0 ? sale_sum / sale_count : 0;

    res.items.reserve(items.size());
    for (auto& [key, line] : items) res.items.push_back(std::move(line));
    // Lines equal in all three keys keep their key order, so the result never
    // depends on chance.
    std::stable_sort(res.items.begin(), res.items.end(), [](const PortfolioItem& a, const PortfolioItem& b) {
      if (a.realized != b.realized) return a.realized > b.realized;
      if (a.item_id != b.item_id) return a.item_id < b.item_id;
      return a.name < b.name;
    });
    for (const auto& line : res.items) {
      if (res.winners.size() >= limit || line.realized <= 0) break;
      res.winners.push_back(line);
    }
    for (auto it = res.items.rbegin(); it != res.items.rend(); ++it) {
      if (res.losers.size() >= limit || it->realized >= 0) break;
      res.losers.push_back(*it);
    }
    std::int64_t running = 0;
    res.daily.reserve(days.size());
    for (auto& [day, d] : days) {
      d.day = day;
      running = add_saturating(running, d.realized);
      d.cumulative = running;
      res.daily.push_back(d);
    }
  }
};

}  // namespace

PortfolioResult compute_portfolio(const std::vector<LedgerCharacter>& characters, const PortfolioFilter& filter,
                                  double now, CostBasis basis, std::size_t limit) {
  Tally t;
  t.start = pnl_window_start(filter.window, now);
  for (const auto& c : characters)
    if (portfolio_selects(filter, c)) t.add_character(c);

  std::stable_sort(t.events.begin(), t.events.end(), [](const Event& a, const Event& b) {
    const double ta = order_time(a.row->time), tb = order_time(b.row->time);
    if (ta != tb) return ta < tb;
    return a.tag < b.tag;
  });
  for (const Event& e : t.events) {
    const LedgerRow& r = *e.row;
    const std::string key = portfolio_item_key(r);
    if (e.tag == 0)
      t.add_purchase(r, key);
    else
      t.add_sale(r, key, basis);
  }
  t.finish(limit);
  return std::move(t.res);
}

}  // namespace qv
