/*
 * Builds short display texts: a character's label with its realm, the paragraphs of the About
 * page, and a time printed in the computer's zone or in US Central time. Both time printers go
 * through one range test first and return an empty string when it fails. The local one leaves the
 * zone rules to the C library, while the Central one works them out with the calendar helpers,
 * which turn dates into day numbers and back. The label asks the realm rule first and adds
 * brackets only when that returns something.
 */
#include "app/texts.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kiv {

namespace {

// The first second of the year 3000, UTC: the last time either printer takes.
constexpr double kLastTime = 32503680000.0;

// Both printers test t here before turning it into an integer, because converting NaN or a double
// too large for the integer type is undefined in C++. The upper bound also keeps the year to four
// digits.
bool time_in_range(double t) { return std::isfinite(t) && t > 0 && t <= kLastTime; }

// Only the first dash counts and something must follow it: "Name-Realm" passes, while "Name-" does
// not and can still get a realm shown.
bool name_has_realm(std::string_view name) {
  size_t dash = name.find('-');
  return dash != std::string_view::npos && dash + 1 < name.size();
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Years run from 1 March here, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy
  // 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is day 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, or the division by 365 would reach the next year too
  // early. For day 0 doe is 135080, and (135080 - 92 + 3 - 0) / 365 gives 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0, so January is 10 and February 11, and for these two the last
  // step adds the year back.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// Rounds down where / rounds toward zero. Central time needs this in the first hours of 1970: for
// t = 1 the local second is -21599, which lies in day -1 (1969-12-31), not day 0.
long long floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Weekday of a day number, 0 Sunday .. 6 Saturday; day 0 (1970-01-01) was a
// Thursday.
int weekday(long long days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

// Day number of the n-th Sunday (n from 1) of a month.
long long nth_sunday(long long year, unsigned month, int n) {
  long long first = days_from_civil(year, month, 1);
  // The outer % 7 turns 7 into 0 when the month itself starts on a Sunday. March 2024 starts on a
  // Friday (5), so the first Sunday is 2 days on, the 3rd, and n = 2 gives the 10th.
  int to_sunday = (7 - weekday(first)) % 7;
  return first + to_sunday + 7LL * (n - 1);
}

}  // namespace

std::string character_realm_shown(std::string_view name, std::string_view realm) {
  if (name_has_realm(name) || realm.empty() || all_digits(realm)) return {};
  return std::string(realm);
}

std::string character_label(std::string_view name, std::string_view realm) {
  std::string shown = character_realm_shown(name, realm);
  std::string label(name);
  if (!shown.empty()) label += " (" + shown + ")";
  return label;
}

std::vector<std::string> about_lines(bool sends_install_count) {
  const std::string online =
      sends_install_count
          ? "It goes online for four things only: to get auction prices from Dovrane's price server, to send the "
            "problem reports you chose to share and get their ticket numbers back, to get item icons for the auction "
            "pages from the game maker's image server, and to send one anonymous install count, once, unless you "
            "switch it off."
          : "It goes online for three things only: to get auction prices from Dovrane's price server, to send the "
            "problem reports you chose to share and get their ticket numbers back, and to get item icons for the "
            "auction pages from the game maker's image server.";
  // A comma ends each paragraph. Literals with none between them are joined, so losing the comma
  // between two of the later paragraphs would merge them without a compile error.
  return {
      "Dovrane Kiv works with the game's files. It never touches the running game, and it does "
      "nothing when its window is closed, unless Dovrane Kiv Helper started it in the "
      "background while you play: then, with an icon in the tray, it imports sessions and "
      "deaths, sends the problem reports you chose to share and gets auction prices after the "
      "game saves, and ends after the game closes. " +
          online,

      "The window is built with the Qt toolkit, version 6 (the Qt Core, Qt GUI and Qt Widgets "
      "libraries), Copyright (C) The Qt Company Ltd. and other contributors. Qt is used under "
      "the GNU Lesser General Public License, version 3 (LGPL-3.0). Qt's licensing is explained "
      "at https://www.qt.io/licensing/ and https://doc.qt.io/qt-6/licensing.html.",

      "Qt is not built into Dovrane Kiv. It is loaded from Qt's own library files, so you may "
      "replace those files with your own build of Qt.",

      "When your copy of Dovrane Kiv came with the Qt library files, Dovrane, the maker of "
      "Dovrane Kiv, will give you the complete source code of those Qt libraries on request, "
      "for three years after you received that copy, for no more than the cost of sending it. "
      "The same source can also be downloaded from Qt's maker, The Qt Company, whose address is "
      "in the notices.",

      "The licence texts (LGPL-3.0 and GPL-3.0) and the full notices, including the other "
      "software inside Qt, are in Dovrane Kiv's licenses folder, share/dovrane-kiv/licenses in "
      "the folder Dovrane Kiv is installed in (for example /usr/share/dovrane-kiv/licenses). "
      "The About Qt button shows Qt's own notice.",

      "Dovrane Kiv also uses zlib to unpack zip files. zlib is Copyright (C) 1995-2022 "
      "Jean-loup Gailly and Mark Adler, and is used under the zlib licence.",

      "The program's text is set in the Lato fonts, Copyright (c) 2010-2014 by tyPoland Lukasz "
      "Dziedzic, and its headings in Spectral SC, Copyright 2017 The Spectral Project Authors. "
      "These are the same fonts as Dovrane Suite's. Both are used under the SIL Open Font "
      "License, version 1.1; the licence texts are Lato-OFL.txt and SpectralSC-OFL.txt in the "
      "licenses folder.",
  };
}

std::string time_text(double t) {
  if (!time_in_range(t)) return {};
  const std::time_t secs = static_cast<std::time_t>(std::trunc(t));
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return buf;
}

std::string central_time_text(double t) {
  if (!time_in_range(t)) return {};
  const long long s = static_cast<long long>(std::floor(t));

  long long year;
  unsigned month, day;
  // The year is taken by standard time because daylight is not known yet. The hour's difference
  // can't matter, as both changes fall far from New Year. At 2024-01-01 00:00 UTC this gives 2023,
  // the year still running in Central time.
  civil_from_days(floor_div(s - 21600, 86400), year, month, day);

  // Daylight time: from 08:00 UTC on the second Sunday of March up to, not
  // including, 07:00 UTC on the first Sunday of November.
  const long long dst_start = nth_sunday(year, 3, 2) * 86400 + 8 * 3600;
  const long long dst_end = nth_sunday(year, 11, 1) * 86400 + 7 * 3600;
  // Comparing in UTC tells the repeated November hour apart: on 2024-11-03, 06:30 UTC prints 01:30
  // CDT and 07:30 UTC prints 01:30 CST.
  const bool daylight = s >= dst_start && s < dst_end;

  const long long local = s - (daylight ? 18000 : 21600);
  const long long days = floor_div(local, 86400);
  const long long in_day = local - days * 86400;
  civil_from_days(days, year, month, day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02lld:%02lld %s", year, static_cast<int>(month),
                static_cast<int>(day), in_day / 3600, in_day % 3600 / 60, daylight ? "CDT" : "CST");
  return buf;
}

}  // namespace kiv
