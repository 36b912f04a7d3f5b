// An unforced auction desk sync over a kept houses list, a 50,000-item
// catalog and six kept summaries of 50,000 items each (30-point spark lines),
// with a 500-item watchlist, beside Debian's python3 (spawned) loading the six
// summary answers with json.load. Target: at least 2x faster than python3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "compare_with.h"
#include "core/platform.h"
#include "market/auction_desk.h"
#include "market/market_text.h"
#include "market/watchlist.h"
#include "prices/house_matches.h"

namespace {

// Builds a data folder once through a desk's own write calls, then times other desks reading it
// back. setup() generates everything from a fixed seed and also writes each summary body to a
// plain file for python3. The benchmark checks that a sync finds the summaries; print_figures then
// takes its own medians for both sides, prints the ratio and deletes the folder. Times in the data
// count back from kNow, which is also the time passed to sync.
constexpr double kNow = 1700000000;

struct Setup {
  std::string root;
  std::string data;
  std::vector<std::string> answers;
};

// Stamps a body as fetched one minute before kNow, with data reaching 29 days back from newest,
// and stores it through the desk's market.
void keep(const kiv::AuctionDesk& desk, const std::string& name, std::string body, double newest) {
  qv::AuctionMarket::Kept k;
  k.body = std::move(body);
  k.fetched = kNow - 60;
  k.newest = newest;
  k.oldest = newest - 29 * 86400;
  desk.market().write_file(name, k);
}

// The lambda runs on the first call only, so that call's fs does the writing and later callers' fs
// goes unused here. Only paths are kept; the desk made inside ends with the lambda, and later
// desks work from the files.
const Setup& setup(qv::IFileSystem& fs) {
  static const Setup s = [&] {
    Setup x;
    x.root = (std::filesystem::temp_directory_path() / "kiv-desk-bench").string();
    std::filesystem::remove_all(x.root);
    std::filesystem::create_directories(x.root + "/data");
    x.data = x.root + "/data";
    kiv::AuctionDesk desk(fs, x.data);
    desk.choose_region("eu");
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };

    qv::V2Houses houses;
    houses.region = "eu";
    houses.updated = kNow - 600;
    // Parallel to words: house h takes its faction from one and its id suffix from the other, so h
    // = 1 becomes "2-alliance".
    const char* factions[] = {"Horde", "Alliance", "Neutral", "Horde", "Alliance", "Horde"};
    const char* words[] = {"horde", "alliance", "neutral", "horde", "alliance", "horde"};
    for (int h = 0; h < 6; ++h) {
      qv::V2HouseInfo i;
      i.id = std::to_string(h + 1) + "-" + words[h];
      i.house_id = h + 1;
      i.faction = factions[h];
      i.updated = kNow - 600;
      i.summary_updated = kNow - 900;
      i.listing_count = 1000 * (6 - h);
      houses.houses.push_back(i);
    }
    keep(desk, qv::AuctionMarket::houses_file("eu"), qv::v2_houses_json(houses), houses.updated);

    qv::V2Catalog catalog;
    catalog.region = "eu";
    catalog.updated = kNow - 3000;
    const char* categories[] = {"Herbs", "Ore & Bars", "Consumables", "Trade Goods", "Junk"};
    // Values in braces are evaluated left to right, so the three draws per item come in a fixed
    // order and the catalog is the same in every run.
    for (int id = 1; id <= 50000; ++id)
      catalog.items.push_back({id, "Item number " + std::to_string(id), categories[next() % 5], "", int(next() % 6),
                               std::int64_t(next() % 2000)});
    keep(desk, qv::AuctionMarket::catalog_file("eu"), qv::v2_catalog_json(catalog), catalog.updated);

    for (const qv::V2HouseInfo& info : houses.houses) {
      qv::V2Summary s;
      s.region = "eu";
      s.id = info.id;
      s.faction = info.faction;
      s.name = "House";
      s.updated = kNow - 900;
      for (int id = 1; id <= 50000; ++id) {
        qv::V2SummaryItem r;
        r.item_id = id;
        r.lowest = 100 + next() % 100000;
        r.market = r.lowest + next() % 1000;
        r.supply = next() % 500;
        r.listings = next() % 50;
        // Cast before subtracting, because next() is unsigned: a draw of 5 must give -995, not
        // wrap to 4294966301. The range is -1000 to 999.
        r.change_24h_bps = std::int64_t(next() % 2000) - 1000;
        r.avg_14d = r.market;
        r.turnover_24h = next() % 100;
        for (int k = 0; k < 30; ++k) r.spark.push_back(r.lowest + k);
        s.items.push_back(std::move(r));
      }
      std::string body = qv::v2_summary_json(s);
      const std::string answer = x.root + "/" + info.id + ".json";
      // Must come before the body is moved into keep() below. python3 thus parses the same JSON
      // text that the desk was given.
      std::ofstream(answer) << body;
      x.answers.push_back(answer);
      keep(desk, qv::AuctionMarket::summary_file("eu", info.id), std::move(body), s.updated);
    }
    std::vector<qv::WatchItem> watch;
    for (int i = 0; i < 500; ++i) {
      qv::WatchItem w;
      // Ids step by 97 up to 1 + 499 * 97 = 48404, so each watched item exists in the catalog and
      // in the summaries.
      w.item_id = 1 + i * 97;
      w.house_id = houses.houses[i % 6].id;
      w.target_buy = 5000;
      watch.push_back(w);
    }
    desk.save_watchlist(watch);
    // The realm is the one both syncs pass in, and the id is that of the first house above.
    qv::set_manual_house(desk.store(), "eu", "Stormhold", "1-horde", kNow - 100);
    return x;
  }();
  return s;
}

void BM_UnforcedSync(benchmark::State& state) {
  qv::RealFileSystem fs;
  const Setup& s = setup(fs);
  // Made outside the loop, so its construction is not timed and the iterations share one desk.
  kiv::AuctionDesk desk(fs, s.data);
  kiv::AuctionInputs in;
  in.realms = {"Stormhold"};
  for (auto _ : state) {
    kiv::AuctionSnapshot snap = desk.sync(in, nullptr, kNow, false);
    if (snap.summaries.size() != 6 || !snap.has_summary) state.SkipWithError("the kept summaries were not read");
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_UnforcedSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void print_figures() {
  qv::RealFileSystem fs;
  const Setup& s = setup(fs);
  kiv::AuctionDesk desk(fs, s.data);
  kiv::AuctionInputs in;
  in.realms = {"Stormhold"};
  const double ours = kivbench::median_seconds([&] { desk.sync(in, nullptr, kNow, false); }, 3);
  // The newlines are needed: Python does not accept a for statement after a semicolon on the
  // import line. Inside single quotes the shell passes them on unchanged.
  std::string cmd = "/usr/bin/python3 -c 'import json,sys\nfor f in sys.argv[1:]:\n  json.load(open(f))'";
  for (const std::string& a : s.answers) cmd += " '" + a + "'";
  // One process loads all six files, interpreter start included. A failure gives -1, which
  // print_ratio reports as a tool that could not be run.
  const double theirs = kivbench::median_command_seconds(cmd, 3);
  kivbench::print_ratio("unforced sync of six 50,000-item summaries vs json.load", ours, "python3", theirs, 0.5);
  // Comes last, since both sides read from this folder; the paths held by setup() lead nowhere
  // afterwards.
  std::filesystem::remove_all(s.root);
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
