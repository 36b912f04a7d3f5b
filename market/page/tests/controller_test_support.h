// The world of the auctions controller tests: a core over a temporary data
// folder, a price fetcher that answers from a script on the runner's worker,
// a fixed clock, and a gate task that keeps the runner busy until opened.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/kiv.h"
#include "auction_table_support.h"
#include "core/lua_writer.h"
#include "core/price_fetcher.h"
#include "market/market_records.h"
#include "market/market_text.h"
#include "market/page/auctions_controller.h"
#include "prices/price_config.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/net/qt_wait.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"

namespace ctltest {

inline constexpr double kNow = 1700000000;

// Answers by address, as scripted before any job runs; every other address
// gets 404. Called only on the runner's worker, one job at a time; the test
// reads `log` once the controller is idle (each job's thread is joined
// before the next starts, so the log needs no lock). Markers written by the
// test's own tasks and hooks go into the same log.
class ScriptedFetcher : public qv::IPriceFetcher {
 public:
  std::map<std::string, std::string> bodies;
  std::vector<std::string> log;
  std::atomic<int> calls{0};

  qv::FetchResult get_conditional(const std::string& address, std::size_t max_bytes, const std::string&) override {
    calls.fetch_add(1);
    log.push_back("GET " + address);
    qv::FetchResult r;
    auto it = bodies.find(address);
    if (it == bodies.end()) {
      r.status = 404;
      return r;
    }
    r.status = 200;
    r.body = it->second.substr(0, max_bytes + 1);
    return r;
  }
  int count(const std::string& part) const {
    int n = 0;
    for (const std::string& l : log)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
};

inline std::string endpoint() { return qv::default_price_endpoint(); }

inline qv::V2Houses houses_answer(double now = kNow) {
  qv::V2Houses h;
  h.region = "eu";
  h.updated = now - 600;
  h.next_refresh = now + 1800;
  for (int i = 1; i <= 2; ++i) {
    qv::V2HouseInfo x;
    x.id = std::to_string(i) + "-horde";
    x.house_id = i;
    x.name = "House " + std::to_string(i);
    x.faction = "Horde";
    x.updated = now - 600;
    x.summary_updated = now - 900;
    x.listing_count = 100 * i;
    x.item_count = 10;
    h.houses.push_back(x);
  }
  return h;
}

inline qv::V2Summary summary_answer(const std::string& house, double now = kNow) {
  qv::V2Summary s;
  s.region = "eu";
  s.id = house;
  s.faction = "Horde";
  s.name = "House " + house;
  s.updated = now - 900;
  for (long long id : {2770LL, 2840LL, 2589LL}) {
    qv::V2SummaryItem r;
    r.item_id = id;
    r.lowest = id * 10;
    r.market = id * 11;
    r.supply = 20;
    r.listings = 5;
    s.items.push_back(r);
  }
  return s;
}

inline qv::V2Catalog catalog_answer(double now = kNow) {
  qv::V2Catalog c;
  c.region = "eu";
  c.updated = now - 600;
  c.items = {{2589, "Linen Cloth", "Trade Goods", "Cloth", 1, 13},
             {2770, "Copper Ore", "Ore & Bars", "Metal & Stone", 1, 5},
             {2840, "Copper Bar", "Ore & Bars", "Metal & Stone", 1, 10}};
  return c;
}

inline qv::V2ItemHistory history_answer(const std::string& house, long long item, double now = kNow) {
  qv::V2ItemHistory h;
  h.region = "eu";
  h.house = house;
  h.item_id = item;
  h.updated = now - 300;
  h.hourly = {{now - 7200, 1, 2, 3, 4, 5}, {now - 3600, 6, 7, 8, 9, 10}};
  h.depth = {{10, 1, 1}};
  return h;
}

inline std::string history_url(const std::string& house, long long item) {
  return *qv::v2_history_url(endpoint(), "eu", house, item);
}

struct World {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::FixedClock stamp;
  ScriptedFetcher fetcher;
  double clock_now = kNow;
  std::unique_ptr<kiv::Kiv> core;

  explicit World(std::string data_dir = {}) {
    tabletest::ensure_widgets_app();
    kiv::Env e = kivtest::test_env(tmp, fs.get(), nullptr, &stamp, kivtest::GameSearch::Nowhere);
    e.data_dir = data_dir.empty() ? tmp.sub("data") : std::move(data_dir);
    core = std::make_unique<kiv::Kiv>(std::move(e));
  }

  // The region, the price server and the answers of a region with two houses.
  void serve_market() {
    fetcher.bodies[*qv::v2_houses_url(endpoint(), "eu")] = qv::v2_houses_json(houses_answer());
    fetcher.bodies[*qv::v2_catalog_url(endpoint(), "eu")] = qv::v2_catalog_json(catalog_answer());
    for (const char* house : {"1-horde", "2-horde"}) {
      fetcher.bodies[*qv::v2_summary_url(endpoint(), "eu", house)] = qv::v2_summary_json(summary_answer(house));
      for (long long item : {2770LL, 2840LL, 2589LL})
        fetcher.bodies[history_url(house, item)] = qv::v2_history_json(history_answer(house, item));
    }
  }

  kivui::auc::AuctionsController::Options options(
      kivui::auc::AuctionsController::Mode mode = kivui::auc::AuctionsController::Mode::Manual) {
    kivui::auc::AuctionsController::Options o;
    o.mode = mode;
    o.cadence_offset = 30;
    o.clock = [this] { return clock_now; };
    return o;
  }
};

// Stores the price settings through the controller's own desk (before any
// job runs, so the worker does not use the desk meanwhile).
inline void set_region(kivui::auc::AuctionsController& c, const std::string& region = "eu") {
  const qv::Value cfg = kivtest::lua_value("{ region = \"" + region + "\", endpoint = \"" + endpoint() + "\" }");
  ASSERT_EQ(c.auction_desk().store().save("price-config", cfg, false).status, qv::StoreStatus::ok);
}

// A task that keeps the runner busy until open is set.
struct Gate {
  std::atomic<bool> open{false};
  std::function<std::string()> task(std::vector<std::string>* log = nullptr, std::string mark = "gate") {
    return [this, log, mark]() -> std::string {
      while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (log) log->push_back(mark);
      return {};
    };
  }
};

inline bool wait_idle(kivui::auc::AuctionsController& c, int ms = 10000) {
  return kivtest::run_qt_until([&] { return c.idle(); }, std::chrono::milliseconds(ms));
}

}  // namespace ctltest
