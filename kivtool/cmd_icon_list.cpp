// kivtool icon-list: an icon list answer read as the Auctions page reads it,
// without Qt. Answers outside the plain form that servers send go to the
// full reader, which only kivtool-qt holds.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "kivtool/icon_list_full.h"
#include "kivtool/kivtool.h"
#include "kivtool/mapped_file.h"
#include "market/icon_list_answer.h"

namespace kivtool {

FullIconListReader& full_icon_list_reader() {
  static FullIconListReader reader = nullptr;
  return reader;
}

}  // namespace kivtool

namespace {

int icon_list(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("icon-list FILE");
  // Without mapping all of a file larger than any answer: the first window
  // holds a whole answer, and a larger file is refused by its size.
  kivtool::MappedFile file;
  if (!file.open(args[0], false)) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  const std::string_view text = file.text();
  std::optional<kivtool::IconListFacts> facts;
  qv::IconListScan scan = qv::scan_icon_list(text);
  if (scan.read == qv::IconListRead::Accepted) {
    facts = kivtool::IconListFacts{std::move(scan.list.region), scan.list.updated, scan.list.icons.size()};
  } else if (scan.read == qv::IconListRead::NotPlain) {
    const kivtool::FullIconListReader full = kivtool::full_icon_list_reader();
    if (!full) return kivtool::hand_on_to_partner("icon-list", args);
    facts = full(text);
  }
  if (!facts) {
    std::cout << "refused\n";
    return 1;
  }
  std::cout << "region " << facts->region << " updated " << facts->updated << " icons " << facts->icons << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("icon-list", "icon-list FILE", "read an icon list answer: region, updated time and icon count",
                icon_list);
