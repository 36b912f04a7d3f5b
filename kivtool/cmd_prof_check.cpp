// kivtool subcommand that checks the profession tables: a table file, or the
// two the program carries as Qt resources, with how the resource compiler
// stored them.
#include <QFile>
#include <QResource>
#include <QString>

#include <iostream>
#include <string>

#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "professions/prof_data.h"
#include "professions/prof_plan.h"

namespace {

// The recipes that plans from 1 to 300 for a character of `level` buy from
// vendors who all stand in zones above that level, one line each, over
// every crafting profession, both sides and both strategies: the recipe rows
// that name the zone, where no recipe within reach did nearly as well.
void list_far_vendors(const kiv::ProfData& d, int level) {
  long long rows = 0;
  for (const std::string& name : d.order) {
    // A name in the order list without a matching profession is skipped, as is any profession that
    // is not of the crafting kind.
    const kiv::Profession* prof = d.find(name);
    if (!prof || prof->kind != "crafting") continue;
    // Each profession is planned four times, two sides by two strategies, so the same recipe can
    // appear in up to four rows. From and goal are not set here and stay at the defaults of
    // ProfPlanInput.
    for (const char* side : {"A", "H"}) {
      for (const char* strategy : {"cheapest", "fastest"}) {
        kiv::ProfPlanInput in;
        in.profession = name;
        in.strategy = strategy;
        in.level = level;
        in.side = side;
        const kiv::ProfPlan plan = kiv::plan_profession(d, in);
        for (const kiv::ProfLearn& l : plan.learn) {
          if (l.source != "vendor") continue;
          // An empty list means the recipe is not a far purchase for this level, so no row is
          // printed or counted.
          const std::vector<const kiv::ProfZone*> far = kiv::prof_far_vendor_zones(in, *l.recipe);
          if (far.empty()) continue;
          ++rows;
          std::cout << "far-vendor " << d.game << " " << side << " " << strategy << " " << name << " at " << l.at
                    << ": " << l.recipe->name << " in";
          for (std::size_t i = 0; i < far.size(); ++i)
            std::cout << (i ? ", " : " ") << far[i]->name << " (" << far[i]->min_level << "-" << far[i]->max_level
                      << ")";
          std::cout << "\n";
        }
      }
    }
  }
  // Printed even when the count is 0, which tells an empty result from a listing that was not
  // asked for.
  std::cout << "far-vendor rows " << rows << " at level " << level << "\n";
}

// "ok GAME professions N recipes N ..." for one table text, or the loader's error.
int check_text(const std::string& text, const std::string& extra, int far_level) {
  const kiv::ProfDataResult r = kiv::load_prof_data(text);
  if (!r.data) {
    std::cerr << r.error << "\n";
    return 1;
  }
  // d refers into r, so r has to live until the function ends. The recipe loop below reuses the
  // name r for a recipe and hides the result there, which is why the code goes through d.
  const kiv::ProfData& d = *r.data;
  long long recipes = 0, smelting = 0, nodes = 0, node_zones = 0, fishing = 0, priced = 0, vendor = 0, farm = 0,
            rep = 0;
  for (const auto& [name, p] : d.professions) {
    recipes += static_cast<long long>(p.recipes.size());
    for (const auto& r : p.recipes) rep += r.rep;
    smelting += static_cast<long long>(p.smelting.size());
    nodes += static_cast<long long>(p.nodes.size());
    // Counted per node, so a zone that holds two different nodes adds 2 to the node zones.
    for (const auto& n : p.nodes) node_zones += static_cast<long long>(n.zones.size());
    fishing += static_cast<long long>(p.zones.size());
  }
  // The three tallies are independent: an item with a price, a vendor and a farm entry raises all
  // three, so they need not add up to the number of items.
  for (const auto& [id, item] : d.items) {
    if (item.has_price) ++priced;
    if (item.vendor) ++vendor;
    if (!item.farm.empty()) ++farm;
  }
  // extra is appended as it stands, directly after the last number, so a caller that passes text
  // must start it with a space.
  std::cout << "ok " << d.game << " professions " << d.professions.size() << " recipes " << recipes << " smelting "
            << smelting << " nodes " << nodes << " node-zones " << node_zones << " fishing-zones " << fishing
            << " items " << d.items.size() << " priced " << priced << " vendor " << vendor << " farm " << farm
            << " rep " << rep << extra << "\n";
  // 0 stands for no listing. The option accepts only values from 1 up, so a level given on the
  // command line always switches it on.
  if (far_level > 0) list_far_vendors(d, far_level);
  return 0;
}

int cmd_prof_check(const kivtool::Args& args) {
  const char* usage = "prof-check [--far-vendors LEVEL] [FILE.lua]";
  kivtool::Options o;
  int far_level = 0;
  if (!kivtool::parse_options(args, {.with_value = {"--far-vendors"}}, o) ||
      !o.read("--far-vendors", far_level, kivtool::int_within(1)) || o.rest.size() > 1)
    return kivtool::usage_error(usage);
  if (o.rest.size() == 1) {
    std::string text;
    if (!kivtool::read_file(o.rest[0], text)) {
      std::cerr << "kivtool: cannot read " << o.rest[0] << "\n";
      return 1;
    }
    return check_text(text, "", far_level);
  }
  // Remembers a failed table while the loop goes on, so both carried tables are checked in one
  // run. A resource that cannot be opened ends the command at once instead.
  int rc = 0;
  for (const char* name : {"professions-classic.lua", "professions-forever.lua"}) {
    const QString path = QStringLiteral(":/professions/") + QString::fromLatin1(name);
    // The same path is opened in two ways: QResource tells how the data is stored, and QFile
    // delivers the unpacked bytes.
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
    // Adds the algorithm, the stored size and the unpacked size. A table stored in 1000 bytes with
    // zstd that unpacks to 5000 gives " zstd 1000 5000"; without compression the two sizes are
    // equal.
    const std::string extra =
        std::string(" ") + algo + " " + std::to_string(res.size()) + " " + std::to_string(bytes.size());
    if (check_text(bytes.toStdString(), extra, far_level) != 0) rc = 1;
  }
  return rc;
}

}  // namespace

KIVTOOL_COMMAND("prof-check", "prof-check [--far-vendors LEVEL] [FILE.lua]",
                "load a profession table (or both carried ones) and print its counts; with --far-vendors, the recipes "
                "that plans for a character of LEVEL buy only in zones above it",
                cmd_prof_check);
