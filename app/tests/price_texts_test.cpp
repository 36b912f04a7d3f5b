/*
 * Checks the wording of the price card by giving hand-built passes to kiv::prices_words. The pass
 * helper fills in houses, newest price time and realms; a test then sets the flags, notes or
 * problem its case needs, and all_lines joins headline and lines so that a whole card is compared
 * at once. An empty list of passes means no WoW Forever was found, while a default pass means one
 * was found that has no prices yet. Ages count back from the fixed kNow.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/prices_view.h"
#include "app/texts.h"

namespace {

const std::string kCredit = "Market data via the Blizzard Developer API.";
const std::string kDisclaimer =
    "Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. World of Warcraft "
    "and Warcraft are trademarks or registered trademarks of Blizzard Entertainment, Inc., in the U.S. and/or other "
    "countries.";

constexpr double kNow = 1700000000;

// Leaves asked, reached, last_try, notes and problem at their defaults, so a test that wants a
// pass to have asked the server must say so itself.
qv::PricePass pass(int houses = 0, double newest = 0, std::vector<std::string> realms = {}) {
  qv::PricePass p;
  p.houses = houses;
  p.newest = newest;
  p.realms = std::move(realms);
  return p;
}

std::vector<std::string> all_lines(const kiv::Words& w) {
  std::vector<std::string> out{w.headline};
  out.insert(out.end(), w.lines.begin(), w.lines.end());
  return out;
}

TEST(PricesWords, NoWowForever) {
  EXPECT_EQ(all_lines(kiv::prices_words({}, kNow)),
            (std::vector<std::string>{
                "Auction prices: no WoW Forever found on this computer.",
                "Free auction prices are for WoW Forever. Classic Era keeps Dovrane Suite's own auction scans.",
                kCredit, kDisclaimer}));
}

TEST(PricesWords, NoPricesYet) {
  // A first start: nothing asked yet, no message.
  EXPECT_EQ(all_lines(kiv::prices_words({pass()}, kNow)),
            (std::vector<std::string>{
                "No auction prices for WoW Forever yet.",
                "Dovrane Kiv gets them shortly after it opens, then about once an hour while it is open.", kCredit,
                kDisclaimer}));
  // Two passes carrying the same note must show it once, and the note takes the place of the
  // general line about an unreachable server.
  qv::PricePass unreached = pass();
  unreached.asked = true;
  unreached.last_try = kNow - 10;
  unreached.notes = {"The price server did not answer; Dovrane Kiv tries again in an hour."};
  // One account of the failed try, not "could not be reached" and "did not
  // answer" at once.
  EXPECT_EQ(all_lines(kiv::prices_words({unreached, unreached}, kNow)),
            (std::vector<std::string>{"No auction prices for WoW Forever yet.",
                                      "The price server did not answer; Dovrane Kiv tries again in an hour.", kCredit,
                                      kDisclaimer}));
  // A try without a note of its own keeps the general line.
  unreached.notes.clear();
  EXPECT_EQ(all_lines(kiv::prices_words({unreached}, kNow)),
            (std::vector<std::string>{"No auction prices for WoW Forever yet.",
                                      "The price server could not be reached; Dovrane Kiv tries again in an hour. The "
                                      "game keeps using its own auction scans.",
                                      kCredit, kDisclaimer}));
  // Asked and reached but with zero houses: the server answered and simply had nothing, so the
  // line names the realm instead of promising another try.
  qv::PricePass reached = pass(0, 0, {"Northvale"});
  reached.asked = true;
  reached.reached = true;
  reached.last_try = kNow;
  EXPECT_EQ(kiv::prices_words({reached}, kNow).lines[0],
            "The price server has no prices for Northvale yet. The game keeps using its own auction scans.");
  // The server's own note stands alone, realms or not; shown again without
  // asking (a refresh of the card), the card says when it last asked and
  // neither that the server could not be reached nor that it had nothing.
  qv::PricePass silent = pass(0, 0, {"Firemaw"});
  silent.asked = true;
  silent.last_try = kNow - 10;
  silent.notes = {"The price server did not answer; Dovrane Kiv tries again in an hour."};
  EXPECT_EQ(
      all_lines(kiv::prices_words({silent}, kNow)),
      (std::vector<std::string>{"No auction prices for WoW Forever yet.", silent.notes[0], kCredit, kDisclaimer}));
  // With asked left unset, the reached flag must make no difference: both rounds expect the same
  // card, built from last_try alone.
  for (bool had_prices : {false, true}) {
    qv::PricePass shown_again = pass(0, 0, {"Firemaw"});
    shown_again.last_try = kNow - 10;
    shown_again.reached = had_prices;
    EXPECT_EQ(all_lines(kiv::prices_words({shown_again}, kNow)),
              (std::vector<std::string>{"No auction prices for WoW Forever yet.",
                                        "Last asked " + kiv::time_text(kNow - 10) + ".", kCredit, kDisclaimer}));
  }
  // A problem replaces the line for a first start, and two passes with the same problem show it
  // once.
  qv::PricePass refused = pass();
  refused.problem = "Downloading prices is switched off in Dovrane Kiv's price settings.";
  EXPECT_EQ(
      all_lines(kiv::prices_words({refused, refused}, kNow)),
      (std::vector<std::string>{"No auction prices for WoW Forever yet.", refused.problem, kCredit, kDisclaimer}));
}

// Several passes are merged into one card. The houses add up to 2, the newest price decides the
// age (14 minutes, not 3 hours), and the realms are joined in order of first appearance. Eastmarch
// is in both and counts once, leaving six realms: four are named and the rest become "2 more
// realms".
TEST(PricesWords, PricesKept) {
  qv::PricePass a = pass(1, kNow - 14 * 60, {"Northvale", "Eastmarch", "Southreach"});
  a.last_try = kNow - 60;
  qv::PricePass b = pass(1, kNow - 3 * 3600, {"Eastmarch", "Westfold", "Highmoor", "Lowfen"});
  const kiv::Words w = kiv::prices_words({a, b}, kNow);
  EXPECT_EQ(w.headline,
            "Auction prices for WoW Forever: 2 auction houses (Northvale, Eastmarch, Southreach, Westfold and 2 more "
            "realms), fetched from the auction house 14 minutes ago.");
  // The expected time goes through kiv::time_text, so this test does not fix how a time is
  // spelled. Only the first pass has a last_try, and that is the one shown.
  EXPECT_EQ(w.lines, (std::vector<std::string>{
                         "The game reads them at login or /reload and shows them in item tooltips. Free, and never "
                         "older than 30 days.",
                         "Last asked " + kiv::time_text(kNow - 60) + ".", kCredit, kDisclaimer}));
  // Pairs of age in seconds and wording, chosen around the limits. A price time 50 seconds ahead
  // of the clock still reads "just now", 119 seconds does too, and 120 goes straight to "2 minutes
  // ago". 50 hours is a little over two days and is rounded down.
  const std::vector<std::pair<double, std::string>> ages = {
      {0, "just now"},          {-50, "just now"},         {119, "just now"},    {120, "2 minutes ago"},
      {90 * 60, "an hour ago"}, {3 * 3600, "3 hours ago"}, {86400, "1 day ago"}, {50 * 3600, "2 days ago"},
  };
  for (const auto& [age, words] : ages) {
    // Five realms are one more than the card names, which together with the single house checks
    // the singular forms "1 more realm" and "1 auction house".
    const kiv::Words one = kiv::prices_words({pass(1, kNow - age, {"A", "B", "C", "D", "E"})}, kNow);
    EXPECT_EQ(one.headline,
              "Auction prices for WoW Forever: 1 auction house (A, B, C, D and 1 more realm), fetched "
              "from the auction house " +
                  words + ".")
        << age;
  }
}

}  // namespace
