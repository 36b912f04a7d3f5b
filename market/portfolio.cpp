#include "market/portfolio.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>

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
  // Appended rather than "i" + text: GCC 12 warns falsely (-Wrestrict) on
  // the latter once it is inlined.
  std::string k;
  if (row.item_id != 0) {
    k = 'i';
    k += std::to_string(row.item_id);
    return k;
  }
  if (!row.item_key.empty()) {
    k = 'h';
    k += row.item_key;
    return k;
  }
  if (!row.item_name.empty()) {
    k = 'n';
    k += row.item_name;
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

// A purchase or sale in the order the books take them: its time (ordered
// as order_time has it), the tag (0 bought, 1 sold) and the slot of its item.
struct Event {
  double time;
  const LedgerRow* row;
  std::uint32_t slot;
  std::uint32_t tag;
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

// One item of the portfolio: its key, its line (counted once a row in the
// window touched it) and its book of bought lots.
struct Slot {
  std::string key;
  PortfolioItem line;
  bool counted = false;
  bool has_book = false;
  Book book;
};

// The sums of one portfolio, gathered event by event. Each row finds its
// item's slot once, by number where the row has one (nearly every row), so
// no key text is made per row; the slots go out in key order at the end.
struct Tally {
  PortfolioResult res;
  double start = 0;  // the window's start
  std::vector<Slot> slots;
  std::unordered_map<std::int64_t, std::uint32_t> by_id;
  std::unordered_map<std::string, std::uint32_t> by_text;
  std::map<double, DailyPnl> days;
  double last_day = 0;  // the day last_daily stands for
  DailyPnl* last_daily = nullptr;
  std::vector<Event> events;
  std::int64_t sale_sum = 0, sale_count = 0;

  bool in_window(double t) const { return t >= start; }

  // The slot of a row's item, made on first sight.
  std::uint32_t slot_of(const LedgerRow& r) {
    if (r.item_id != 0) {
      auto [it, made] = by_id.try_emplace(r.item_id, static_cast<std::uint32_t>(slots.size()));
      if (made) slots.emplace_back().key = portfolio_item_key(r);
      return it->second;
    }
    std::string key = portfolio_item_key(r);
    auto [it, made] = by_text.try_emplace(key, static_cast<std::uint32_t>(slots.size()));
    if (made) slots.emplace_back().key = std::move(key);
    return it->second;
  }

  PortfolioItem& line_of(std::uint32_t slot, const LedgerRow& r) {
    Slot& s = slots[slot];
    s.counted = true;
    touch(s.line, r);
    return s.line;
  }

  // The day's sums; events come in time order, so most ask for the day
  // asked for last.
  DailyPnl& day_of(double t) {
    const double day = std::floor(t / 86400) * 86400;
    if (last_daily && day == last_day) return *last_daily;
    last_daily = &days[day];
    last_day = day;
    return *last_daily;
  }

  // A character's listings and unsold rows now; its purchases and sales
  // become events, taken in time order later.
  void add_character(const LedgerCharacter& c) {
    for (const auto& l : c.listed) {
      ++res.listings;
      res.listed_value = add_saturating(res.listed_value, l.price);
    }
    for (const auto& r : c.bought) events.push_back({order_time(r.time), &r, slot_of(r), 0});
    for (const auto& r : c.sold) events.push_back({order_time(r.time), &r, slot_of(r), 1});
    for (const auto& r : c.unsold) {
      if (!in_window(r.time)) continue;
      ++res.unsold;
      if (r.reason == "c")
        ++res.cancelled;
      else
        ++res.expired;
      res.deposits_lost = add_saturating(res.deposits_lost, r.deposit);
      PortfolioItem& line = line_of(slot_of(r), r);
      line.deposits_lost = add_saturating(line.deposits_lost, r.deposit);
      line.realized = sub_saturating(line.realized, r.deposit);
      DailyPnl& d = day_of(r.time);
      d.realized = sub_saturating(d.realized, r.deposit);
    }
  }

  // A purchase fills the item's book, and counts when in the window.
  void add_purchase(const LedgerRow& r, std::uint32_t slot) {
    Slot& s = slots[slot];
    if (!s.key.empty() && r.quantity >= 1) {
      s.has_book = true;
      s.book.lots.push_back({r.quantity, r.price});
      s.book.pool_units = add_saturating(s.book.pool_units, r.quantity);
      s.book.pool_cost = add_saturating(s.book.pool_cost, r.price);
    }
    if (in_window(r.time)) {
      ++res.purchases;
      res.spent = add_saturating(res.spent, r.price);
      PortfolioItem& line = line_of(slot, r);
      line.units_bought = add_saturating(line.units_bought, r.quantity);
      line.spent = add_saturating(line.spent, r.price);
      DailyPnl& d = day_of(r.time);
      d.spent = add_saturating(d.spent, r.price);
    }
  }

  // A sale takes its cost from the item's book, and counts when in the window.
  void add_sale(const LedgerRow& r, std::uint32_t slot, CostBasis basis) {
    std::int64_t cost = 0, matched = 0;
    Slot& s = slots[slot];
    take_cost(s.has_book ? &s.book : nullptr, r, basis, cost, matched);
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
      PortfolioItem& line = line_of(slot, r);
      const std::int64_t gain = sub_saturating(r.received, cost);
      line.units_sold = add_saturating(line.units_sold, r.quantity);
      line.revenue = add_saturating(line.revenue, r.received);
      line.cost = add_saturating(line.cost, cost);
      line.uncosted_units = add_saturating(line.uncosted_units, sub_saturating(r.quantity, matched));
      line.realized = add_saturating(line.realized, gain);
      DailyPnl& d = day_of(r.time);
      d.revenue = add_saturating(d.revenue, r.received);
      d.realized = add_saturating(d.realized, gain);
    } else {
      ++res.awaiting_mail;
      res.awaiting_value = add_saturating(res.awaiting_value, r.price);
    }
  }

  // The item lines that rows in the window touched, in key order.
  void take_lines() {
    std::vector<Slot*> counted;
    for (Slot& s : slots)
      if (s.counted) counted.push_back(&s);
    std::sort(counted.begin(), counted.end(), [](const Slot* a, const Slot* b) { return a->key < b->key; });
    res.items.reserve(counted.size());
    for (Slot* s : counted) res.items.push_back(std::move(s->line));
  }

  // The totals, the item lines in order with the winners and losers, and
  // the daily running sum.
  void finish(std::size_t limit) {
    res.realized = sub_saturating(sub_saturating(res.revenue, res.deposits_lost), res.cost);
    const double both = static_cast<double>(res.sales) + static_cast<double>(res.unsold);
    res.sell_through = both > 0 ? static_cast<double>(res.sales) / both : 0.0;
    res.average_sale = sale_count > 0 ? sale_sum / sale_count : 0;

    take_lines();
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
  std::size_t rows = 0;
  for (const auto& c : characters)
    if (portfolio_selects(filter, c)) rows += c.bought.size() + c.sold.size();
  t.events.reserve(rows);
  for (const auto& c : characters)
    if (portfolio_selects(filter, c)) t.add_character(c);

  // The time sits in the event itself, so the sort never reaches into the rows.
  std::stable_sort(t.events.begin(), t.events.end(), [](const Event& a, const Event& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.tag < b.tag;
  });
  // The rows are met in time order, far apart in memory: ask for each a few
  // events ahead of its turn.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < t.events.size(); ++i) {
    if (i + kAhead < t.events.size()) __builtin_prefetch(t.events[i + kAhead].row);
    const Event& e = t.events[i];
    if (e.tag == 0)
      t.add_purchase(*e.row, e.slot);
    else
      t.add_sale(*e.row, e.slot, basis);
  }
  t.finish(limit);
  return std::move(t.res);
}

}  // namespace qv
