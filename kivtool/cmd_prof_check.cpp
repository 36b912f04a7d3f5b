// kivtool subcommand that checks the profession tables: a table file, or the
// two the program carries as Qt resources, with how the resource compiler
// stored them.
#include <QFile>
#include <QResource>
#include <QString>

#include <iostream>
#include <string>

#include "kivtool/kivtool.h"
#include "professions/prof_data.h"

namespace {

// "ok GAME professions N recipes N ..." for one table text, or the loader's error.
int check_text(const std::string& text, const std::string& extra) {
  const kiv::ProfDataResult r = kiv::load_prof_data(text);
  if (!r.data) {
    std::cerr << r.error << "\n";
    return 1;
  }
  const kiv::ProfData& d = *r.data;
  long long recipes = 0, smelting = 0, nodes = 0, node_zones = 0, fishing = 0, priced = 0, vendor = 0, farm = 0,
            rep = 0;
  for (const auto& [name, p] : d.professions) {
    recipes += static_cast<long long>(p.recipes.size());
    for (const auto& r : p.recipes) rep += r.rep;
    smelting += static_cast<long long>(p.smelting.size());
    nodes += static_cast<long long>(p.nodes.size());
    for (const auto& n : p.nodes) node_zones += static_cast<long long>(n.zones.size());
    fishing += static_cast<long long>(p.zones.size());
  }
  for (const auto& [id, item] : d.items) {
    if (item.has_price) ++priced;
    if (item.vendor) ++vendor;
    if (!item.farm.empty()) ++farm;
  }
  std::cout << "ok " << d.game << " professions " << d.professions.size() << " recipes " << recipes << " smelting "
            << smelting << " nodes " << nodes << " node-zones " << node_zones << " fishing-zones " << fishing
            << " items " << d.items.size() << " priced " << priced << " vendor " << vendor << " farm " << farm
            << " rep " << rep << extra << "\n";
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
    const std::string extra =
        std::string(" ") + algo + " " + std::to_string(res.size()) + " " + std::to_string(bytes.size());
    if (check_text(bytes.toStdString(), extra) != 0) rc = 1;
  }
  return rc;
}

}  // namespace

KIVTOOL_COMMAND("prof-check", "prof-check [FILE.lua]",
                "load a profession table (or both carried ones) and print its counts", cmd_prof_check);
