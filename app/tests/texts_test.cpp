/*
 * Checks the wording functions: version titles, character labels, times, the about page and the
 * chat placeholder. They are called directly with plain values, so no Kiv, file or clock is set
 * up. The time tests do depend on the process-wide time zone, which TzGuard sets for one test and
 * puts back when it goes out of scope. central_time_text() is also compared with the system's zone
 * data over 93 years.
 */
#include "app/texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "app/chat.h"
#include "tz_guard.h"

namespace {

// Only 0 gives Classic Era. Other numbers, even -1, fall through to WoW Forever, so a new version
// would get that title until it has a case of its own. EXPECT_STREQ compares the characters, where
// EXPECT_EQ would compare pointers.
TEST(FlavorTitle, ClassicEraForZeroWowForeverForAnythingElse) {
  struct Case {
    int flavor;
    const char* title;
  } cases[] = {{0, "Classic Era"}, {1, "WoW Forever"}, {2, "WoW Forever"}, {-1, "WoW Forever"}};
  for (const auto& c : cases) EXPECT_STREQ(kiv::flavor_title(static_cast<qv::Flavor>(c.flavor)), c.title) << c.flavor;
}

// A name carries its realm when something follows its first hyphen. "Mira-" has nothing there, so
// the realm is added, while "Mira--" has a second hyphen there and counts as complete. A realm
// made only of digits is not shown, but "12a" is.
TEST(CharacterLabel, RealmShownOnlyWhenTheNameCarriesNoneAndItIsAName) {
  struct Case {
    const char* name;
    const char* realm;
    const char* shown;
    const char* label;
  } cases[] = {
      {"Mira", "Eastvale", "Eastvale", "Mira (Eastvale)"},
      {"Mira", "1234", "", "Mira"},
      {"Mira", "0", "", "Mira"},
      {"Mira", "12a", "12a", "Mira (12a)"},
      {"Mira-Eastvale", "Eastvale", "", "Mira-Eastvale"},
      {"Mira-Eastvale", "Other", "", "Mira-Eastvale"},
      {"Mira-Eastvale", "", "", "Mira-Eastvale"},
      {"Mira-", "Eastvale", "Eastvale", "Mira- (Eastvale)"},
      {"Mira--", "Eastvale", "", "Mira--"},
      {"Mira", "", "", "Mira"},
      {"Mira", "Argent Dawn", "Argent Dawn", "Mira (Argent Dawn)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.realm);
    EXPECT_EQ(kiv::character_realm_shown(c.name, c.realm), c.shown);
    EXPECT_EQ(kiv::character_label(c.name, c.realm), c.label);
  }
}

// Valid times lie above 0 and go up to and including 32503680000, the start of the year 3000 in
// UTC. Anything outside, NaN and the infinities give an empty text. Fractions are dropped:
// 1772978700.9 still shows 14:05, and 0.5 passes as a time and shows as the first minute of 1970.
TEST(TimeText, RangeAndFormat) {
  kivtest::TzGuard tz("UTC");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double t;
    const char* text;
  } cases[] = {
      {0, ""},
      {-1, ""},
      {-0.5, ""},
      {std::nan(""), ""},
      {inf, ""},
      {-inf, ""},
      {32503680001.0, ""},
      {32503680000.5, ""},
      {32503680000.0, "3000-01-01 00:00"},
      {0.5, "1970-01-01 00:00"},
      {1772978700.9, "2026-03-08 14:05"},
      {1e9, "2001-09-09 01:46"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(kiv::time_text(c.t), c.text);
  }
}

TEST(TimeText, UsesTheComputersZone) {
  kivtest::TzGuard tz("America/New_York");
  EXPECT_EQ(kiv::time_text(1772978700), "2026-03-08 10:05");  // EDT, four hours behind
}

// Clocks jump from 01:59 CST to 03:00 CDT at 1772956800, which is 08:00 UTC. In autumn they fall
// back at 1793516400, or 07:00 UTC, so the hour from 01:00 comes twice and only the zone letters
// tell the two apart. The limits are checked in UTC before the shift, which is why the last valid
// time reads 2999-12-31 18:00.
TEST(CentralTimeText, DaylightSavingEdgesAndRange) {
  kivtest::TzGuard tz("Asia/Tokyo");  // the computer's own zone must not matter
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double t;
    const char* text;
  } cases[] = {
      {1772956799, "2026-03-08 01:59 CST"},
      {1772956799.99, "2026-03-08 01:59 CST"},
      {1772956800, "2026-03-08 03:00 CDT"},
      {1793516399, "2026-11-01 01:59 CDT"},
      {1793516400, "2026-11-01 01:00 CST"},
      {1783175400, "2026-07-04 09:30 CDT"},
      {1, "1969-12-31 18:00 CST"},
      {32503680000.0, "2999-12-31 18:00 CST"},
      {0, ""},
      {-5, ""},
      {std::nan(""), ""},
      {inf, ""},
      {32503680001.0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(kiv::central_time_text(c.t), c.text);
  }
}

// Every hour boundary from 2007 (when the present US rule began) to the end
// of 2099, and the second before it, against the system's own zone data.
TEST(CentralTimeText, AgreesWithTheSystemZoneEveryHourFrom2007To2099) {
  // localtime_r below follows TZ, so this makes the system answer in Central time.
  kivtest::TzGuard tz("America/Chicago");
  const long long first = 1167609600;  // 2007-01-01 00:00 UTC
  const long long last = 4102444800;   // 2100-01-01 00:00 UTC
  int mismatches = 0;
  // Stops after five mismatches, since one wrong rule could otherwise print failures for a large
  // part of some 1.6 million checks.
  for (long long h = first; h <= last && mismatches < 5; h += 3600) {
    // A change of clocks falls on a whole UTC hour, so the second before and the hour itself cover
    // both sides of it.
    for (long long s : {h - 1, h}) {
      std::time_t tt = static_cast<std::time_t>(s);
      std::tm tm{};
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      char want[64];
      // Builds the expected text in the same layout. tm_year counts from 1900 and tm_mon from 0,
      // and tm_zone supplies CST or CDT.
      std::snprintf(want, sizeof want, "%04d-%02d-%02d %02d:%02d %s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_hour, tm.tm_min, tm.tm_zone);
      std::string got = kiv::central_time_text(static_cast<double>(s));
      if (got != want) {
        ADD_FAILURE() << "at " << s << ": got " << got << ", the system says " << want;
        ++mismatches;
      }
    }
  }
}

TEST(AboutLines, SevenParagraphsWithTheFixedOnesWordForWord) {
  const auto lines = kiv::about_lines(true);
  // An assertion that stops the test, because the checks below index up to paragraph 6.
  ASSERT_EQ(lines.size(), 7u);
  // A build that never sends the install count does not promise one; the
  // other paragraphs are the same.
  const auto quiet = kiv::about_lines(false);
  ASSERT_EQ(quiet.size(), 7u);
  EXPECT_EQ(quiet[0].find("install count"), std::string::npos) << quiet[0];
  EXPECT_NE(quiet[0].find("three things only: to get auction prices"), std::string::npos) << quiet[0];
  // Compares the first paragraph only up to " It goes online". What follows has to differ: four
  // things with the install count, three without it.
  EXPECT_EQ(quiet[0].substr(0, quiet[0].find(" It goes online")), lines[0].substr(0, lines[0].find(" It goes online")));
  // Starts at 1 because paragraph 0 is the one that changes with the flag.
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(quiet[i], lines[i]) << i;
  struct Fixed {
    size_t index;
    const char* text;
  } fixed[] = {
      {0,
       "Dovrane Kiv works with the game's files. It never touches the running game, and it "
       "does nothing when its window is closed, unless Dovrane Kiv Helper started it in the "
       "background while you play: then, with an icon in the tray, it imports sessions and "
       "deaths, sends the problem reports you chose to share and gets auction prices after "
       "the game saves, and ends after the game closes. It goes online for four things only: "
       "to get auction prices from Dovrane's price server, to send the problem reports you "
       "chose to share and get their ticket numbers back, to get item icons for the auction "
       "pages from the game maker's image server, and to send one anonymous install count, "
       "once, unless you switch it off."},
      {2,
       "Qt is not built into Dovrane Kiv. It is loaded from Qt's own library files, so you "
       "may replace those files with your own build of Qt."},
      {4,
       "The licence texts (LGPL-3.0 and GPL-3.0) and the full notices, including the other "
       "software inside Qt, are in Dovrane Kiv's licenses folder, share/dovrane-kiv/licenses "
       "in the folder Dovrane Kiv is installed in (for example "
       "/usr/share/dovrane-kiv/licenses). The About Qt button shows Qt's own notice."},
  };
  for (const auto& f : fixed) EXPECT_EQ(lines[f.index], f.text);

  // The paragraphs worded here keep their facts.
  struct Fact {
    // These paragraphs may be reworded freely as long as each phrase stays somewhere in the
    // paragraph with this index. Moving a fact to another paragraph fails the test.
    size_t index;
    const char* needle;
  } facts[] = {
      {1, "Qt toolkit, version 6"},
      {1, "Qt Core, Qt GUI and Qt Widgets"},
      {1, "The Qt Company"},
      {1, "LGPL-3.0"},
      {1, "https://www.qt.io/licensing/"},
      {3, "three years"},
      {3, "source code"},
      {3, "cost of sending"},
      {3, "notices"},
      {5, "zlib"},
      {5, "unpack zip files"},
      {5, "Jean-loup Gailly and Mark Adler"},
      {6, "Lato"},
      {6, "Spectral SC"},
      {6, "Dovrane Suite"},
      {6, "SIL Open Font License, version 1.1"},
      {6, "Lato-OFL.txt"},
      {6, "SpectralSC-OFL.txt"},
  };
  for (const auto& f : facts)
    EXPECT_NE(lines[f.index].find(f.needle), std::string::npos) << f.index << ": " << f.needle;
}

TEST(ChatStub, FixedTextsAndAnExampleMarkedAsSuch) {
  const kiv::ChatStub chat;
  EXPECT_EQ(chat.title(), "Ask Dovrane");
  EXPECT_EQ(chat.subtitle(), "Not switched on yet");
  EXPECT_EQ(chat.input_hint(), "Type a question");
  EXPECT_EQ(chat.send_label(), "Send");
  const auto lines = chat.example_conversation();
  ASSERT_EQ(lines.size(), 3u);
  struct Want {
    int role;
    const char* text;
  } want[] = {
      {0,
       "Example only. Chat is not switched on in this version, and nothing here was sent "
       "anywhere."},
      {1, "I have about two hours tonight. What should my hunter do?"},
      {2, "This is where the answer will appear, with a plan you can send to Dovrane Suite."},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].role, want[i].role);
    EXPECT_EQ(lines[i].text, want[i].text);
  }
}

TEST(ChatStub, SendAlwaysRefusesWhateverWasTyped) {
  const kiv::ChatStub chat;
  // Empty, short and very long input must get the same refusal, so the reply cannot depend on what
  // was typed.
  for (const std::string& typed : {std::string(), std::string("hello"), std::string(100000, 'x')}) {
    const auto r = chat.send(typed);
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.message, "Chat is not switched on yet. Nothing was sent, and nothing you typed was saved.");
  }
}

}  // namespace
