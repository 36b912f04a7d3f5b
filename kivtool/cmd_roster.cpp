// kivtool subcommands of the character records: every character of a game
// version folder (or of one saved file), and the id and name of an item link.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "kivtool/kivtool.h"
#include "roster/characters.h"

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }
template <typename T>
std::string or_dash(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "-";
}

std::string whole(double t) { return t > 0 ? std::to_string(static_cast<long long>(t)) : "-"; }

std::size_t filled(const std::vector<qv::Bag>& bags) {
  std::size_t n = 0;
  for (const auto& b : bags) n += b.slots.size();
  return n;
}

void print_character(const qv::CharacterRecord& c) {
  std::ostringstream line;
  line << "account=" << or_dash(c.account) << "\trealm=" << or_dash(c.realm) << "\tname=" << c.name
       << "\tlabel=" << c.label << "\tlevel=" << or_dash(c.level) << "\tmoney=" << or_dash(c.money);
  line << "\tbags=" << (c.in_inventory ? std::to_string(filled(c.bags)) : "-");
  line << "\tbank=" << (c.in_inventory ? std::to_string(filled(c.bank)) : "-");
  line << "\tgear=" << (c.in_alts ? std::to_string(c.gear.size()) : "-");
  line << "\tskills=" << (c.has_skills ? std::to_string(c.skills.size()) : "-");
  line << "\trep=" << (c.has_reputation ? std::to_string(c.reputation.size()) : "-");
  line << "\tmail=";
  if (!c.mail) {
    line << "-";
  } else {
    bool first = true;
    for (const auto& [id, count] : c.mail->items) {
      line << (first ? "" : ",") << id << ":" << count;
      first = false;
    }
  }
  line << "\tgold=" << c.gold_history.size() << "\tseen=" << whole(c.last_seen);
  std::cout << line.str() << "\n";
}

// characters VERSION_FOLDER | characters --file FILE
int cmd_characters(const kivtool::Args& args) {
  const char* usage = "characters VERSION_FOLDER | characters --file FILE";
  const auto fs = qv::make_real_file_system();
  std::vector<std::string> problems;
  std::vector<qv::CharacterRecord> records;
  if (args.size() == 2 && args[0] == "--file") {
    qv::CharacterReadResult r = qv::read_characters(*fs, args[1], qv::ReaderOptions{});
    if (r.status != qv::ReadStatus::ok) problems.push_back(args[1] + ": " + r.message);
    records = std::move(r.characters);
  } else if (args.size() == 1 && !args[0].empty() && args[0][0] != '-') {
    std::string folder = args[0];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    qv::WowFlavor flavor;
    flavor.dir = folder;
    if (ends_with(folder, "_forever_"))
      flavor.flavor = qv::Flavor::Forever;
    else if (ends_with(folder, "_classic_era_"))
      flavor.flavor = qv::Flavor::ClassicEra;
    else {
      std::cerr << "that is not a Classic Era or WoW Forever game folder\n";
      return 1;
    }
    records = qv::read_flavor_characters(*fs, flavor, &problems);
  } else {
    return kivtool::usage_error(usage);
  }
  for (const auto& c : records) print_character(c);
  for (const auto& p : problems) std::cout << "problem: " << p << "\n";
  return 0;
}

// item-link TEXT: the id and the name an item link carries.
int cmd_item_link(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("item-link TEXT");
  std::cout << qv::item_id_from_link(args[0]) << "\t" << qv::item_name_from_link(args[0]) << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("characters", "characters VERSION_FOLDER | characters --file FILE",
                "print every character of the suite's account files, one line of KEY=VALUE fields each",
                cmd_characters);
KIVTOOL_COMMAND("item-link", "item-link TEXT", "print the item id and the name an item link carries", cmd_item_link);
