// A data folder, a game folder and the local fake price server for the
// auction desk tests, with builders of the server's answers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/auction_desk.h"
#include "market/market_text.h"
#include "net/qt_price_fetcher.h"
#include "prices/house_matches.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/net/fake_price_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/tempdir.h"

namespace desktest {

// The fixed clock of these tests, in Unix seconds. The builders' default times are offsets from it
// and sync() passes it on, so ages and due times don't depend on the day the tests run.
constexpr double kNow = 1700000000;

// The id and the number are passed separately and nothing here checks that they agree, so
// "12-horde" has to be paired with 12 by the caller. A summary_updated of 0 is the default for
// tests that don't care about it.
inline qv::V2HouseInfo house(const std::string& id, long long number, const std::string& faction, long long listings,
                             double summary_updated = 0) {
  qv::V2HouseInfo h;
  h.id = id;
  h.house_id = number;
  h.name = "House " + id;
  h.faction = faction;
  h.updated = kNow - 600;
  h.summary_updated = summary_updated;
  h.listing_count = listings;
  h.item_count = 10;
  return h;
}

inline qv::V2Houses houses(std::vector<qv::V2HouseInfo> list, double next_refresh = 0) {
  qv::V2Houses h;
  h.region = "eu";
  h.updated = kNow - 600;
  h.next_refresh = next_refresh;
  h.houses = std::move(list);
  return h;
}

// The market price equals the lowest price, and the units are twice the listings so that a mix-up
// of the two counts shows: item(10, 100, 3) has 3 listings and 6 units. The change is in
// hundredths of a percent, so 50 is half a percent.
inline qv::V2SummaryItem item(long long id, long long lowest, long long listings, long long change_24h = 0) {
  qv::V2SummaryItem r;
  r.item_id = id;
  r.lowest = lowest;
  r.market = lowest;
  r.supply = listings * 2;
  r.listings = listings;
  r.change_24h_bps = change_24h;
  return r;
}

inline qv::V2Summary summary(const std::string& house, const std::string& faction, std::vector<qv::V2SummaryItem> rows,
                             double updated = kNow - 900) {
  qv::V2Summary s;
  s.region = "eu";
  s.id = house;
  s.faction = faction;
  s.name = "House " + house;
  s.updated = updated;
  s.items = std::move(rows);
  return s;
}

// The realm key is derived from the realm here, so a test can't build a match whose key and realm
// disagree.
inline qv::HouseMatch match(const std::string& house, const std::string& faction, double at, bool manual = true,
                            const std::string& realm = "") {
  qv::HouseMatch m;
  m.region = "eu";
  m.realm_key = qv::realm_match_key(realm);
  m.realm = realm;
  m.faction = faction;
  m.house = house;
  m.manual = manual;
  m.at = at;
  // Only a match that was not set by hand carries a scan time, and it is then the same as the time
  // of the match.
  m.scan = manual ? 0 : at;
  return m;
}

class DeskTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the server's address is already known and can be written
  // as the endpoint.
  void SetUp() override {
    kivtest::core_app("kiv-tests");
    kivtest::trust_test_ca();
    set_config("{ region = \"eu\", endpoint = \"" + server.origin() + "\" }");
  }

  // price-config from a Lua table text.
  void set_config(const std::string& lua) {
    // A fatal failure in a helper ends only that helper. The test that called it goes on.
    ASSERT_EQ(desk.store().save("price-config", kivtest::lua_value(lua), false).status, qv::StoreStatus::ok);
  }
  // Saves the whole record from the arguments alone, so a second call does not add to the first
  // one's list.
  void set_matches(std::vector<qv::HouseMatch> list, std::string viewing = "") {
    qv::HouseMatches m;
    m.matches = std::move(list);
    m.viewing = std::move(viewing);
    m.carry_over_cleared = true;
    ASSERT_EQ(qv::save_house_matches(desk.store(), m).status, qv::StoreStatus::ok);
  }
  void serve_houses(const qv::V2Houses& h) {
    server.set_body(kivtest::FakePriceServer::houses_path("eu"), qv::v2_houses_json(h));
  }
  // The path is taken from the summary's own id, so the body and the address it is served at
  // agree. The region in the path stays "eu" whatever the record says.
  void serve_summary(const qv::V2Summary& s) {
    server.set_body(kivtest::FakePriceServer::summary_path("eu", s.id), qv::v2_summary_json(s));
  }
  void serve_history(const qv::V2ItemHistory& h) {
    server.set_body(kivtest::FakePriceServer::history_path("eu", h.house, h.item_id), qv::v2_history_json(h));
  }
  // The paths of the requests seen, in order.
  std::vector<std::string> summary_requests() const {
    std::vector<std::string> out;
    // The trailing slash keeps the request for the house list itself, which ends in "/houses", out
    // of the result.
    for (const std::string& line : server.log())
      if (line.find("/summary") != std::string::npos || line.find("/houses/") != std::string::npos) out.push_back(line);
    return out;
  }
  // Forced by default. Pass false to test whether the desk finds a request due at kNow.
  kiv::AuctionSnapshot sync(bool force = true, kiv::AuctionInputs in = {}) {
    return desk.sync(in, &fetcher, kNow, force);
  }

  // Members are built in this order and destroyed in reverse. The desk takes the file system and a
  // folder inside tmp, so both have to stay declared above it.
  kivtest::FakePriceServer server;
  kivtest::TempDir tmp;
  qv::RealFileSystem real;
  kiv::AuctionDesk desk{real, tmp.sub("data")};
  kivui::QtPriceFetcher fetcher{5000};
};

}  // namespace desktest
