// kivtool subcommand of the professions planner's auction prices: what the
// planner would read from a data folder and a scanned game, without
// downloading or writing anything of the add-on's.
#include <QDateTime>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "professions/prof_prices.h"

namespace {

// Prints the planner's auction prices as they stand on disk, one labelled value per output line.
// The options are checked first, then a Kiv is built over the given data folder and pointed at the
// game root, and its auction inputs go to read_prof_prices together with that same folder. Bad
// arguments end in the usage error, an unusable root in exit code 1.
int cmd_prof_prices(const kivtool::Args& args) {
  const char* usage = "prof-prices [--side FACTION] [--now SECONDS] DATA_DIR GAME_ROOT forever|era";
  // The clock is only the default. A given --now replaces it, and one value serves both the read
  // and the price line.
  double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--side", "--now"}, {}, o) || !o.read("--now", now, kivtool::parse_number) ||
      o.rest.size() != 3 || (o.rest[2] != "forever" && o.rest[2] != "era"))
    return kivtool::usage_error(usage);
  const std::string side = o.get("--side");
  const std::vector<std::string>& rest = o.rest;

  kivtool::ensure_core_app();
  kivtool::RealEnv real;
  kiv::Env env = real.env();
  // The folder has to be set before env is moved into the Kiv.
  env.data_dir = rest[0];
  kiv::Kiv kiv(std::move(env));
  if (!kivtool::use_root(kiv, rest[1])) return 1;
  const kiv::ProfPrices p = kiv::read_prof_prices(*real.fs, rest[0], kiv.auction_inputs(), rest[2], side, now);
  std::cout << "source " << p.source << "\n"
            << "faction " << p.faction << "\n"
            << "guessed " << (p.guessed ? 1 : 0) << "\n"
            << "as_of " << static_cast<long long>(std::floor(p.as_of)) << "\n"
            << "prices " << p.prices.size() << "\n"
            << kiv::prof_price_words(p, rest[2], now) << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("prof-prices", "prof-prices [--side FACTION] [--now SECONDS] DATA_DIR GAME_ROOT forever|era",
                "the auction prices the profession planner reads from disk, and its price line", cmd_prof_prices);
