// The core's price pass: which folders and realms the price keeper gets, the
// journal entry and the price card, over HTTPS against the fake price server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kiv.h"
#include "core/lua_writer.h"
#include "net/qt_price_fetcher.h"
#include "ops_world.h"
#include "prices/house_matches.h"
#include "testsupport/net/fake_price_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/run_tool.h"

namespace {

// The clock is passed into the calls as a value, so an age such as "10 minutes ago" comes out the
// same on every run.
constexpr double kNow = 1700000000;
const std::string kCredit = "Market data via the Blizzard Developer API.";

std::string stamp(double t) { return std::to_string(static_cast<long long>(t)); }

// Scrambles x with fixed steps and no stored state, so the same item and seed give the same number
// in every run. The unsigned multiplication wraps modulo 2^64, which is well defined.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

// A version-1 house table of n items whose prices depend on the seed.
struct Table {
  std::string id, faction;
  std::vector<std::string> realms;
  std::vector<std::array<long long, 3>> rows;  // item, price, quantity
};

// Items run from 1 to n, prices from 1000 to 1000999 and quantities from 1 to 200. Tables with
// different seeds share their item numbers but not their price pattern, so a scan can only be told
// apart from other houses by its prices and quantities.
Table table(const std::string& id, const std::string& faction, std::vector<std::string> realms, int seed, int n) {
  Table t{id, faction, std::move(realms), {}};
  for (int i = 1; i <= n; ++i)
    t.rows.push_back({i, 1000 + static_cast<long long>(mix(i * 1000003ULL + seed) % 1000000),
                      1 + static_cast<long long>(mix(i * 7919ULL + seed) % 200)});
  return t;
}

// Names go in unescaped, so a realm passed here must not contain a quote or a backslash. An empty
// list gives [], which the tables below use for houses that name no realm.
std::string realms_json(const std::vector<std::string>& realms) {
  std::string out = "[";
  for (std::size_t i = 0; i < realms.size(); ++i) out += (i ? ",\"" : "\"") + realms[i] + "\"";
  return out + "]";
}

// Each row becomes four numbers: item, price, the same price again, quantity. The update time lies
// 600 seconds before kNow, which is where the card's "10 minutes ago" comes from.
std::string v1_table(const Table& t) {
  std::string out = "{\"format\":1,\"id\":\"" + t.id + "\",\"faction\":\"" + t.faction +
                    "\",\"updated\":" + stamp(kNow - 600) + ",\"realms\":" + realms_json(t.realms) + ",\"items\":[";
  for (std::size_t i = 0; i < t.rows.size(); ++i)
    out += (i ? ",[" : "[") + std::to_string(t.rows[i][0]) + "," + std::to_string(t.rows[i][1]) + "," +
           std::to_string(t.rows[i][1]) + "," + std::to_string(t.rows[i][2]) + "]";
  return out + "]}";
}

// A world with one WoW Forever folder and a running fake server. The constructor trusts the test
// CA and writes the server's origin into price-config.lua, so both are in place before core()
// builds a Kiv that could ask for prices.
struct PriceWorld : opstest::World {
  kivtest::FakePriceServer server;
  kivui::QtPriceFetcher fetcher{10000};
  std::string forever;
  std::vector<Table> tables;

  PriceWorld() {
    kivtest::trust_test_ca();
    forever = game.add_forever();
    kivtest::GameFixture::write_file(data() + "/price-config.lua",
                                     "DovraneKivData = { endpoint = \"" + server.origin() + "\" }\n");
  }
  // Refreshes once and no more, so a test writes its characters, settings and saved variables
  // first and calls this afterwards.
  std::unique_ptr<kiv::Kiv> core() {
    auto k = std::make_unique<kiv::Kiv>(env());
    k->refresh();
    return k;
  }
  void character(const std::string& realm, const std::string& name) {
    kivtest::GameFixture::write_character_saved(forever, "ACCOUNT1", realm, name, "DovraneSuite.lua", "X = 1\n");
  }
  std::string prices_file() const {
    return kivtest::TempDir::read(forever + "/Interface/AddOns/DovraneSuite_Plans/Prices.lua");
  }
};

// Having no WoW Forever folder is a normal state: the view stays ok and nothing is journaled. The
// Classic Era folder is still listed as a flavor, but its realm Stormhold is not among the realms
// to get prices for.
TEST(PriceFlow, NoWowForeverNoPass) {
  opstest::World w;
  const std::string era = w.game.add_classic_era();
  kivtest::GameFixture::write_character_saved(era, "ACCOUNT1", "Stormhold", "Arin", "DovraneSuite.lua", "X = 1\n");
  kiv::Kiv k(w.env());
  k.refresh();
  const kiv::PricesView v = k.prices_status(kNow);
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.words.headline, "Auction prices: no WoW Forever found on this computer.");
  EXPECT_EQ(v.words.lines.size(), 3u);
  EXPECT_TRUE(opstest::journal_lines(k).empty());
  const kiv::AuctionInputs in = k.auction_inputs();
  ASSERT_EQ(in.flavors.size(), 1u);
  EXPECT_EQ(in.flavors[0].dir, era);
  EXPECT_TRUE(in.realms.empty());
}

TEST(PriceFlow, FirstStartAndRealmsOnce) {
  PriceWorld w;
  w.character("Storm Reach", "Arin");
  w.character("Storm Reach", "Bela");
  // The folder is called 123, so the realm has to come from the part after the dash in the
  // character's name: Cora-Thornwall yields Thornwall.
  w.character("123", "Cora-Thornwall");
  auto k = w.core();
  const kiv::AuctionInputs in = k->auction_inputs();
  EXPECT_EQ(in.realms, (std::vector<std::string>{"Thornwall", "Storm Reach"}));  // in overview order
  const kiv::PricesView v = k->prices_status(kNow);
  // The card sorts the realms by name, unlike the inputs above, and Storm Reach appears once
  // although two characters live there.
  EXPECT_EQ(v.realms, (std::vector<std::string>{"Storm Reach", "Thornwall"}));
  EXPECT_FALSE(v.asked);
  EXPECT_EQ(v.words.headline, "No auction prices for WoW Forever yet.");
  // The last line is taken from the view itself, so this fixes the number of lines and the wording
  // of the first two.
  EXPECT_EQ(v.words.lines,
            (std::vector<std::string>{"Dovrane Kiv gets them shortly after it opens, then about once an hour while it "
                                      "is open.",
                                      kCredit, v.words.lines.back()}));
  // Reading the status must not go to the network; requests belong to update_prices.
  EXPECT_EQ(w.server.request_count(), 0u);
}

TEST(PriceFlow, ForcedPassesOverHttps) {
  PriceWorld w;
  // The fake server below offers its houses under eu only, and the portal is the one setting this
  // test writes that names that region.
  kivtest::GameFixture::write_file(w.forever + "/WTF/Config.wtf", "SET locale \"enGB\"\r\nSET portal \"EU\"\r\n");
  w.character("Storm Reach", "Arin");
  w.character("Thornwall", "Bela");
  // Factions of both kinds, and a full Horde scan cut from house 200-horde.
  const Table own = table("200-horde", "Horde", {}, 2, 300);
  // The scan is written as item,price,quantity with semicolons between rows. It reuses the rows of
  // 200-horde unchanged, so that house agrees with it completely while 100-horde and 300-horde,
  // made from other seeds, do not.
  std::string rows;
  for (int i = 0; i < 300; ++i)
    rows += (i ? ";" : "") + std::to_string(own.rows[i][0]) + "," + std::to_string(own.rows[i][1]) + "," +
            std::to_string(own.rows[i][2]);
  // The alts table gives each realm's character a faction, and the scan ties a full Horde house to
  // Storm Reach. The scan is 900 seconds old and the houses 600, so the two are five minutes
  // apart.
  kivtest::GameFixture::write_account_saved(
      w.forever, "ACCOUNT1", "DovraneSuite.lua",
      "DovraneSuiteDB = { alts = { realms = { [\"Storm Reach\"] = { Arin = { faction = \"Horde\", t = 5 } }, "
      "[\"Thornwall\"] = { Bela = { faction = \"Alliance\", t = 5 } } } } }\n"
      "DovraneSuiteAuctionDB = { house = { s1 = { t = " +
          stamp(kNow - 900) + ", v = 1, faction = \"Horde\", full = true, realm = \"Storm Reach\", rows = \"" + rows +
          "\" } } }\n");
  // Houses: one per realm with a realm list, the commodities, three
  // faction-wide Horde houses and an Alliance one elsewhere.
  w.tables = {table("100-horde", "Horde", {}, 1, 300),
              own,
              table("300-horde", "Horde", {}, 3, 300),
              table("40-alliance", "Alliance", {"Thornwall"}, 4, 50),
              table("41-horde", "Horde", {"Storm Reach"}, 5, 50),
              table("commodities", "All", {}, 6, 20),
              table("50-alliance", "Alliance", {"Far Away"}, 7, 50)};
  std::string v1 = "{\"format\":1,\"houses\":[";
  // The same houses are also offered as a format 2 list with a listing count each, 100 to 106. The
  // single tables exist only under the version 1 paths, and the request checks further down expect
  // the version 1 list to be asked.
  std::string v2 = "{\"format\":2,\"updated\":" + stamp(kNow - 600) + ",\"houses\":[";
  for (std::size_t i = 0; i < w.tables.size(); ++i) {
    const Table& t = w.tables[i];
    v1 += std::string(i ? "," : "") + "{\"id\":\"" + t.id + "\",\"faction\":\"" + t.faction +
          "\",\"updated\":" + stamp(kNow - 600) + ",\"realms\":" + realms_json(t.realms) + "}";
    v2 += std::string(i ? "," : "") + "{\"id\":\"" + t.id + "\",\"faction\":\"" + t.faction +
          "\",\"updated\":" + stamp(kNow - 600) + ",\"listingCount\":" + std::to_string(100 + i) +
          ",\"realms\":" + realms_json(t.realms) + "}";
    w.server.set_body(kivtest::FakePriceServer::v1_house_path("eu", t.id), v1_table(t));
  }
  w.server.set_body(kivtest::FakePriceServer::v1_houses_path("eu"), v1 + "]}");
  w.server.set_body(kivtest::FakePriceServer::houses_path("eu"), v2 + "]}");

  auto k = w.core();
  const kiv::PricesView first = k->update_prices(w.fetcher, kNow, true);
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(first.asked);
  EXPECT_EQ(first.realms, (std::vector<std::string>{"Storm Reach", "Thornwall"}));
  // The listed houses of both realms, the commodities and the matched house.
  EXPECT_EQ(first.houses_kept, 4);
  // More than four may be downloaded, because faction-wide Horde houses have to be fetched before
  // they can be compared with the scan; the ones that do not match are not kept.
  EXPECT_GE(first.houses_downloaded, 4);
  EXPECT_EQ(first.words.headline,
            "Auction prices for WoW Forever: 4 auction houses (Storm Reach, Thornwall), fetched from the auction house "
            "10 minutes ago.");
  EXPECT_EQ(qv::load_house_matches(qv::KivStore(w.fs.get(), w.data())).matches.at(0).house, "200-horde");
  const std::string text = w.prices_file();
  // The house matched by the scan wins over 41-horde, although that one lists Storm Reach by name.
  // No Alliance entry follows, since neither Alliance house lists this realm.
  EXPECT_NE(text.find("\t\t[\"Storm Reach\"] = { Horde = \"200-horde\" },"), std::string::npos);
  // The match made on Storm Reach also serves Thornwall's Horde side, which no listed house
  // covers, while Alliance comes from the realm list of 40-alliance.
  EXPECT_NE(text.find("\t\t[\"Thornwall\"] = { Alliance = \"40-alliance\", Horde = \"200-horde\" },"),
            std::string::npos);
  EXPECT_TRUE(kivtest::TempDir::read(w.data() + "/price-state.lua").size() > 0);
  const auto copies = kivtest::names_in(w.data() + "/price-houses");
  // rfind with position 0 can only match at the start, so it tests that the name begins with the
  // region.
  for (const auto& name : copies) EXPECT_EQ(name.rfind("eu-", 0), 0u) << name;
  EXPECT_EQ(opstest::journal_lines(*k),
            std::vector<std::string>{"Auction prices|4 auction houses|1 price file(s) written for WoW Forever "
                                     "(Interface/AddOns/DovraneSuite_Plans)."});
  // lua5.1 finds every row of the file.
  if (!kivtest::shell_output("command -v lua5.1").empty()) {
    // Runs the written file as real Lua and counts with pairs inside each house. Item numbers
    // repeat between houses, so a count over merged items would fall short, as would a house that
    // held the same item key twice.
    const auto r = kivtest::run_shell(
        "lua5.1 -e " +
        kivtest::shell_quote("dofile('" + w.forever +
                             "/Interface/AddOns/DovraneSuite_Plans/Prices.lua') local n = 0 for id, h in "
                             "pairs(DovraneSuiteKivPrices.houses) do for item, row in pairs(h.items) do n = n + 1 end "
                             "end print(n)"));
    EXPECT_EQ(r.out, "420\n") << r.err;  // 300 + 50 + 50 + 20 rows of the four houses
  }
  const std::size_t list_requests = w.server.count(kivtest::FakePriceServer::v1_houses_path("eu"));
  EXPECT_EQ(list_requests, 1u);
  // Sums the requests for each table, so repeated requests for one house count too, and houses
  // that were not asked for add zero.
  std::size_t table_requests = 0;
  for (const auto& t : w.tables) table_requests += w.server.count(kivtest::FakePriceServer::v1_house_path("eu", t.id));
  EXPECT_LE(table_requests, 24u);
  EXPECT_EQ(w.server.bad_header_count(), 0u);

  // A second forced pass: the list is asked with its tag, 304, nothing downloaded.
  const kiv::PricesView second = k->update_prices(w.fetcher, kNow + 60, true);
  EXPECT_EQ(second.houses_downloaded, 0);
  EXPECT_EQ(second.houses_kept, 4);
  // The list being the very last request shows that no table was asked for after it.
  const auto last = w.server.requests().back();
  EXPECT_EQ(last.target, kivtest::FakePriceServer::v1_houses_path("eu"));
  // A missing header turns into an empty string, which then fails the comparison with the tag.
  EXPECT_EQ(last.header("If-None-Match").value_or(""),
            w.server.etag_of(kivtest::FakePriceServer::v1_houses_path("eu")));
  EXPECT_EQ(w.server.log().back(), "GET " + kivtest::FakePriceServer::v1_houses_path("eu") + " 304");
  // A pass that brings nothing new must leave the game's file the same byte for byte and add no
  // second journal entry.
  EXPECT_EQ(w.prices_file(), text);
  EXPECT_EQ(opstest::journal_lines(*k).size(), 1u);
  // The card between passes reads the same from the kept copies.
  EXPECT_EQ(k->prices_status(kNow + 120).words.headline.rfind("Auction prices for WoW Forever: 4 auction houses", 0),
            0u);
}

}  // namespace
