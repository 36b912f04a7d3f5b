// Market answers of the price server: read and normalise a saved answer,
// show the price server's addresses and an icon's cache file name.
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "market/icon_address.h"
#include "market/market_answers.h"
#include "market/market_records.h"
#include "market/market_text.h"
#include "prices/price_checks.h"
#include "prices/price_config.h"

namespace {

// Three commands that work without any network access: one turns a saved answer file into
// normalised JSON, one prints the addresses the address builders give, and one maps a picture
// address to a file name. Reading an answer goes from arguments to file text, then to a parsed
// record, an optional purge and the JSON text. Each command checks its arguments before it prints
// a result, and they share no state. Results go to standard output, while failure messages go to
// standard error with exit code 1.
constexpr const char* kReadUsage = "v2-read houses|summary|history|catalog FILE [--house ID] [--item N] [--now SECS]";

// The four kinds follow one pattern: parse into an optional record, purge it in place, write it as
// JSON. A new kind needs its own branch and a place in both kind checks.
int v2_read(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kReadUsage);
  const std::string kind = args[0], file = args[1];
  kivtool::Options o;
  long long n = 0;
  double d = 0;
  // The size test above must come first, since begin() + 2 is only valid with at least two
  // arguments. The options are parsed before the leftover words and the typed values are looked
  // at.
  if (!kivtool::parse_options({args.begin() + 2, args.end()}, {"--house", "--item", "--now"}, {}, o) ||
      !o.rest.empty() || !o.read("--item", n, kivtool::parse_whole) || !o.read("--now", d, kivtool::parse_number))
    return kivtool::usage_error(kReadUsage);
  // Optionals keep "not given" apart from a typed zero: with "--item 0" n is 0 either way, but
  // item then holds a value and history accepts it.
  std::optional<std::string> house;
  std::optional<long long> item;
  std::optional<double> now;
  if (o.given("--house")) house = o.get("--house");
  if (o.given("--item")) item = n;
  if (o.given("--now")) now = d;
  // A summary needs a house, a history needs a house and an item. Options that a kind does not use
  // are accepted and have no effect.
  if ((kind == "summary" && !house) || (kind == "history" && (!house || !item)))
    return kivtool::usage_error(kReadUsage);
  // Unknown kinds stop here, before the file is read, so the last else further down can only mean
  // catalog.
  if (kind != "houses" && kind != "summary" && kind != "history" && kind != "catalog")
    return kivtool::usage_error(kReadUsage);

  std::string text;
  if (!kivtool::read_file(file, text)) {
    std::cerr << "kivtool: cannot read " << file << "\n";
    return 1;
  }
  std::string error, out;
  bool ok = false;
  if (kind == "houses") {
    if (auto r = qv::v2_houses_from_answer(text, &error)) {
      // The purge changes the parsed record, so it has to run before the JSON is made. Without
      // --now no purge runs, and the output does not depend on the clock.
      if (now) qv::v2_purge_houses(*r, *now);
      out = qv::v2_houses_json(*r);
      ok = true;
    }
  } else if (kind == "summary") {
    if (auto r = qv::v2_summary_from_answer(text, *house, &error)) {
      if (now) qv::v2_purge_summary(*r, *now);
      out = qv::v2_summary_json(*r);
      ok = true;
    }
  } else if (kind == "history") {
    if (auto r = qv::v2_history_from_answer(text, *house, *item, &error)) {
      if (now) qv::v2_purge_history(*r, *now);
      out = qv::v2_history_json(*r);
      ok = true;
    }
  } else {
    if (auto r = qv::v2_catalog_from_answer(text, &error)) {
      if (now) qv::v2_purge_catalog(*r, *now);
      out = qv::v2_catalog_json(*r);
      ok = true;
    }
  }
  if (!ok) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << out << "\n";
  return 0;
}

constexpr const char* kUrlsUsage = "price-urls ENDPOINT REGION [HOUSE [ITEM]]";

int price_urls(const kivtool::Args& args) {
  if (args.size() < 2 || args.size() > 4) return kivtool::usage_error(kUrlsUsage);
  const std::string& ep = args[0];
  const std::string& region = args[1];
  long long item = 0;
  // The item is checked before the first line is printed, so a bad number gives the usage error
  // and no half list.
  if (args.size() == 4 && !kivtool::parse_whole(args[3], item)) return kivtool::usage_error(kUrlsUsage);
  // An empty optional prints as "none", whether the word was left out or the address builder gave
  // no address.
  auto line = [](const char* name, const std::optional<std::string>& a) {
    std::cout << name << ": " << (a ? *a : std::string("none")) << "\n";
  };
  // With "ENDPOINT REGION HOUSE" there are three words: has_house is true and has_item false, so
  // the house and summary lines get addresses asked for and history prints "none". The
  // conditionals below also keep args[2] from being read when it is absent.
  const bool has_house = args.size() >= 3, has_item = args.size() == 4;
  line("v1 houses", qv::price_houses_url(ep, region));
  line("v1 house", has_house ? qv::price_house_url(ep, region, args[2]) : std::nullopt);
  line("v2 houses", qv::v2_houses_url(ep, region));
  line("v2 summary", has_house ? qv::v2_summary_url(ep, region, args[2]) : std::nullopt);
  line("v2 history", has_item ? qv::v2_history_url(ep, region, args[2], item) : std::nullopt);
  line("v2 catalog", qv::v2_catalog_url(ep, region));
  line("icon list", qv::icon_list_url(ep, region));
  return 0;
}

int icon_name(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("icon-name URL");
  std::string name = qv::icon_file_name(args[0]);
  // An empty name is how a refused address shows, so it becomes an error and not an empty line.
  if (name.empty()) {
    std::cerr << "not an item icon address\n";
    return 1;
  }
  std::cout << name << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("v2-read", kReadUsage,
                "read a saved price server answer and print its normalised text (purged at SECS when given)", v2_read);
KIVTOOL_COMMAND("price-urls", kUrlsUsage, "print the price server's addresses for a region, house and item",
                price_urls);
KIVTOOL_COMMAND("icon-name", "icon-name URL", "print the icon cache file name of an item picture address", icon_name);
