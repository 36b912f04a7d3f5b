// kivtool subcommands of the professions planner: the carried tables and the
// skill-up odds.
#include <QFile>
#include <QResource>
#include <QString>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "kivtool/kivtool.h"
#include "professions/prof_data.h"
#include "professions/prof_odds.h"

namespace {

std::string fmt_g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

bool parse_int(const std::string& s, int& out) {
  try {
    std::size_t used = 0;
    const long v = std::stol(s, &used);
    if (used != s.size() || v < -1000000000L || v > 1000000000L) return false;
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// "ok GAME professions N recipes N ..." for one table text, or the loader's error.
int check_text(const std::string& text, const std::string& extra) {
  const kiv::ProfDataResult r = kiv::load_prof_data(text);
  if (!r.data) {
    std::cerr << r.error << "\n";
    return 1;
  }
  const kiv::ProfData& d = *r.data;
  long long recipes = 0, smelting = 0, nodes = 0, node_zones = 0, fishing = 0, priced = 0;
  for (const auto& [name, p] : d.professions) {
    recipes += static_cast<long long>(p.recipes.size());
    smelting += static_cast<long long>(p.smelting.size());
    nodes += static_cast<long long>(p.nodes.size());
    for (const auto& n : p.nodes) node_zones += static_cast<long long>(n.zones.size());
    fishing += static_cast<long long>(p.zones.size());
  }
  for (const auto& [id, item] : d.items)
    if (item.has_price) ++priced;
  std::cout << "ok " << d.game << " professions " << d.professions.size() << " recipes " << recipes << " smelting "
            << smelting << " nodes " << nodes << " node-zones " << node_zones << " fishing-zones " << fishing
            << " items " << d.items.size() << " priced " << priced << extra << "\n";
  return 0;
}

int cmd_prof_check(const kivtool::Args& args) {
  if (args.size() > 1) return kivtool::usage_error("prof-check [FILE.lua]");
  if (args.size() == 1) {
    std::string text;
    if (!kivtool::read_file(args[0], text)) {
      std::cerr << "kivtool: cannot read " << args[0] << "\n";
      return 1;
    }
    return check_text(text, "");
  }
  int rc = 0;
  for (const char* name : {"professions-classic.lua", "professions-forever.lua"}) {
    const QString path = QStringLiteral(":/professions/") + QString::fromLatin1(name);
    QResource res(path);
    QFile f(path);
    if (!res.isValid() || !f.open(QIODevice::ReadOnly)) {
      std::cerr << "The profession data is missing from this Dovrane Kiv.\n";
      return 1;
    }
    const QByteArray bytes = f.readAll();
    const char* algo = res.compressionAlgorithm() == QResource::ZstdCompression   ? "zstd"
                       : res.compressionAlgorithm() == QResource::ZlibCompression ? "zlib"
                                                                                   : "none";
    const std::string extra = std::string(" ") + algo + " " + std::to_string(res.size()) + " " +
                              std::to_string(bytes.size());
    if (check_text(bytes.toStdString(), extra) != 0) rc = 1;
  }
  return rc;
}

int cmd_prof_odds(const kivtool::Args& args) {
  const char* usage = "prof-odds LEARN YELLOW GREY FROM TO";
  if (args.size() != 5) return kivtool::usage_error(usage);
  int v[5];
  for (int i = 0; i < 5; ++i)
    if (!parse_int(args[static_cast<std::size_t>(i)], v[i])) return kivtool::usage_error(usage);
  std::cout << "chance " << fmt_g(kiv::prof_chance(v[3], v[0], v[1], v[2])) << "\n";
  const std::optional<double> crafts = kiv::prof_expected_crafts(v[0], v[1], v[2], v[3], v[4]);
  std::cout << "crafts " << (crafts ? fmt_g(*crafts) : std::string("none")) << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("prof-check", "prof-check [FILE.lua]",
                "load a profession table (or both carried ones) and print its counts", cmd_prof_check);
KIVTOOL_COMMAND("prof-odds", "prof-odds LEARN YELLOW GREY FROM TO",
                "the chance of a skill point at FROM and the expected crafts from FROM to TO", cmd_prof_odds);
