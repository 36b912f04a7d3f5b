// The profession planner's price read for WoW Forever (read_prof_prices with
// no fetcher) when the kept house summary holds 50,000 item rows, against
// Debian's python3 loading the same summary body with json.load, in the same
// run (target: at most 1.5 times). Ours includes the market cache's own read,
// purge and compare of the kept copy, the settings, the house list and the
// house match. The files live in a temporary folder removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_compare.h"
#include "compare_with.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/auction_market.h"
#include "market/market_text.h"
#include "prices/house_matches.h"
#include "professions/prof_prices.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

constexpr double kNow = 1700000000;
constexpr int kRows = 50000;

// The rows come from a generator with a fixed seed, so every run measures the same body. The order
// of the next() calls is part of the data: adding or moving one changes all the values after it.
qv::V2Summary make_summary() {
  qv::V2Summary s;
  s.region = "eu";
  s.id = "12-horde";
  s.faction = "Horde";
  s.name = "Frost Hollow";
  s.updated = kNow - 900;
  unsigned seed = 4242;
  auto next = [&] {
    // Unsigned arithmetic wraps, which is well defined and gives the generator its modulus. The
    // low four bits are dropped because they repeat after short cycles; the 28 left give 0 to
    // 268,435,455.
    seed = seed * 1103515245u + 12345u;
    return static_cast<long long>((seed >> 4) & 0xFFFFFFF);
  };
  s.items.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    qv::V2SummaryItem r;
    // Ids are unique and rise by 7: 1, 8, 15 and so on up to 349,994 for the last row.
    r.item_id = 1 + i * 7;
    // Every ninth row, starting with the first, has a lowest of 0, which makes 5,556 of the
    // 50,000. Those rows also skip a next() call.
    r.lowest = i % 9 == 0 ? 0 : next() % 5000000;
    r.market = next() % 6000000;
    r.mid_low = next() % 4000000;
    r.mid_high = next() % 7000000;
    r.supply = next() % 100000;
    r.listings = next() % 5000;
    // The remainder is 0 to 20,000, so taking off 10,000 gives changes of both signs, from -10,000
    // to 10,000.
    r.change_24h_bps = next() % 20001 - 10000;
    r.change_7d_bps = next() % 20001 - 10000;
    r.change_30d_bps = next() % 20001 - 10000;
    r.avg_14d = next() % 5000000;
    r.avg_30d = next() % 5000000;
    r.low_30d = next() % 2000000;
    r.high_30d = next() % 9000000;
    r.volatility_bps = next() % 90000;
    r.turnover_24h = next() % 300000;
    for (int k = 0; k < 30; ++k) r.spark.push_back(next() % 5000000);
    s.items.push_back(std::move(r));
  }
  return s;
}

qv::V2HouseInfo house(const std::string& id, long long number, long long listings) {
  qv::V2HouseInfo h;
  h.id = id;
  h.house_id = number;
  h.name = "House " + id;
  h.faction = "Horde";
  h.updated = kNow - 600;
  h.summary_updated = kNow - 600;
  h.listing_count = listings;
  h.item_count = kRows;
  return h;
}

// The store is initialised from fs and data, so both must stay above it, and tmp must stay above
// the members that take their folders from it.
struct Setup {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::GameFixture game{tmp.sub("World of Warcraft")};
  std::string data = tmp.sub("data");
  std::string body_path;
  qv::KivStore store{fs.get(), data};
  kiv::AuctionInputs inputs;
  std::size_t body_bytes = 0;

  Setup() {
    inputs.flavors = {{qv::Flavor::Forever, game.add_forever()}};
    inputs.realms = {"Stormhold"};
    // The region saved here is the one used for the house list, the summary and the match below;
    // all four must agree on "eu" for the read to reach the kept summary.
    if (store.save("price-config", kivtest::lua_value("{ region = \"eu\" }"), false).status != qv::StoreStatus::ok)
      std::abort();
    const qv::AuctionMarket market{false, *fs, &store};

    qv::V2Houses list;
    list.region = "eu";
    list.updated = kNow - 600;
    list.houses = {house("12-horde", 12, 500), house("13-horde", 13, 100)};
    // The two zeros are placeholders for newest and oldest, which market_data_times fills from the
    // list. That has to happen before write_file, or the zeros would be what is kept.
    qv::AuctionMarket::Kept houses{"", qv::v2_houses_json(list), kNow - 60, 0, 0};
    qv::market_data_times(list, houses.newest, houses.oldest);
    if (!market.write_file(qv::AuctionMarket::houses_file("eu"), houses)) std::abort();

    const qv::V2Summary summary = make_summary();
    qv::AuctionMarket::Kept kept{"", qv::v2_summary_json(summary), kNow - 60, 0, 0};
    qv::market_data_times(summary, kept.newest, kept.oldest);
    if (!market.write_file(qv::AuctionMarket::summary_file("eu", "12-horde"), kept)) std::abort();
    body_bytes = kept.body.size();
    // The bare JSON body is also written to a file of its own, so python3 parses the same bytes as
    // the kept summary carries.
    body_path = tmp.write("summary.json", kept.body);

    // Two houses are listed but only 12-horde has a summary, so the match names that one.
    qv::HouseMatch m;
    m.region = "eu";
    m.faction = "Horde";
    m.house = "12-horde";
    m.manual = true;
    m.at = kNow - 100;
    qv::HouseMatches matches;
    matches.matches = {m};
    matches.carry_over_cleared = true;
    if (qv::save_house_matches(store, matches).status != qv::StoreStatus::ok) std::abort();
    std::fprintf(stderr, "summary body: %zu bytes, %d rows\n", body_bytes, kRows);
  }
};

Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

// A read that took its prices from another source, or found fewer than 25,000 of them, would not
// be the work meant to be timed, so it ends the run.
void one_read() {
  Setup& s = setup();
  const kiv::ProfPrices p = kiv::read_prof_prices(*s.fs, s.data, s.inputs, "forever", "", kNow);
  if (p.source != "house" || p.prices.size() < kRows / 2) std::abort();
  benchmark::DoNotOptimize(p);
}

void BM_ReadProfPrices(benchmark::State& state) {
  for (auto _ : state) one_read();
}
BENCHMARK(BM_ReadProfPrices)->Unit(benchmark::kMillisecond);

void print_figures() {
  const double ours = kivbench::median_seconds(one_read, 7);
  const double python = kivbench::median_command_seconds(
      "/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + setup().body_path + "'", 7);
  kivbench::print_ratio("read_prof_prices, forever, kept summary of 50,000 rows", ours,
                        "python3 json.load of the summary body", python, 1.5);
  // The delete comes last because the python3 command above reads body_path from the setup's
  // temporary folder. setup() must not be used afterwards, as its static pointer is not reset.
  delete &setup();
}

}  // namespace

KIVBENCH_MAIN({.before = [] { setup(); }, .after = print_figures})
