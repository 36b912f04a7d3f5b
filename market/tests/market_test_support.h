// Shared pieces of the market cache tests: settings, a scripted fetcher and
// small answer bodies.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "build_settings.h"
#include "core/price_fetcher.h"
#include "market/market_records.h"
#include "market/market_text.h"
#include "prices/price_config.h"

namespace markettest {

// Sets the endpoint and leaves the other settings at their defaults. Pass another endpoint to test
// how a foreign host is handled.
inline qv::PriceConfigRead config(std::string endpoint = std::string("https://") + KIV_PRICE_HOST) {
  qv::PriceConfigRead c;
  c.endpoint = std::move(endpoint);
  return c;
}

// Answers only what the test queued; records every call.
class ScriptedFetcher : public qv::IPriceFetcher {
 public:
  // What one request asked for, so that a test can check the size limit and the etag sent as well
  // as the address.
  struct Call {
    std::string address;
    std::size_t max_bytes = 0;
    std::string etag;
  };
  std::deque<qv::FetchResult> answers;
  std::vector<Call> calls;

  // Queues one answer; they are handed out in the order they were queued. Status 304 also sets the
  // not-modified flag, and status 0 stands for a connection that failed and so carries an error
  // text.
  void answer(int status, std::string body = {}, std::string etag = {}) {
    qv::FetchResult r;
    r.status = status;
    r.body = std::move(body);
    r.etag = std::move(etag);
    r.not_modified = status == 304;
    if (status == 0) r.error = "Connection refused";
    answers.push_back(std::move(r));
  }
  qv::FetchResult get_conditional(const std::string& address, std::size_t max_bytes, const std::string& etag) override {
    calls.push_back({address, max_bytes, etag});
    // The call is already recorded here, so a request the test did not expect still shows up in
    // the list. Taking the front of an empty deque would be undefined.
    if (answers.empty()) return qv::FetchResult{0, "nothing queued", {}, {}, false};
    qv::FetchResult r = answers.front();
    answers.pop_front();
    return r;
  }
};

// House and record share one update time, so they age together. Listings rise with the number,
// 100, 200 and 300 for three houses, which makes the last one the busiest.
inline qv::V2Houses houses_record(double updated, int n = 3) {
  qv::V2Houses h;
  h.region = "eu";
  h.updated = updated;
  for (int i = 1; i <= n; ++i) {
    qv::V2HouseInfo x;
    x.id = std::to_string(i) + "-horde";
    x.house_id = i;
    x.name = "House " + std::to_string(i);
    x.faction = "Horde";
    x.updated = updated;
    x.listing_count = 100 * i;
    h.houses.push_back(x);
  }
  return h;
}

// Item ids rise in steps of 10. Each item gets a spark line of the given length with the points 1,
// 2, 3 and so on; the default of 0 leaves the lines empty.
inline qv::V2Summary summary_record(double updated, std::string house = "12-horde", int spark = 0, int items = 3) {
  qv::V2Summary s;
  s.region = "eu";
  s.id = std::move(house);
  s.faction = "Horde";
  s.name = "Frost Hollow";
  s.updated = updated;
  for (int i = 1; i <= items; ++i) {
    qv::V2SummaryItem r;
    r.item_id = i * 10;
    r.lowest = 100 * i;
    r.market = 110 * i;
    for (int k = 0; k < spark; ++k) r.spark.push_back(k + 1);
    s.items.push_back(r);
  }
  return s;
}

inline qv::V2ItemHistory history_record(double updated, std::string house = "12-horde", long long item = 25) {
  qv::V2ItemHistory h;
  h.region = "eu";
  h.house = std::move(house);
  h.item_id = item;
  h.updated = updated;
  // Rows run from oldest to newest and lie before the update time, at two hours and one hour.
  h.hourly = {{updated - 7200, 1, 2, 3, 4, 5}, {updated - 3600, 6, 7, 8, 9, 10}};
  h.daily = {{updated - 86400, 1, 2, 3, 4, 5, 6, 7}};
  h.depth = {{10, 1, 1}};
  return h;
}

inline qv::V2Catalog catalog_record(double updated) {
  qv::V2Catalog c;
  c.region = "eu";
  c.updated = updated;
  c.items = {{10, "Peacebloom", "Herbs", "Herb", 1, 5}, {20, "Linen Cloth", "Trade Goods", "Cloth", 1, 13}};
  return c;
}

}  // namespace markettest
