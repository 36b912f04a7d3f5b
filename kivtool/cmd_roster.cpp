// kivtool subcommands of the characters and the roster: every character of a
// game version folder (or of one saved file), the id and name of an item
// link, the roster as the Muster page lists it, its fingerprint and its texts.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/kiv.h"
#include "core/memory_room.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "roster/characters.h"
#include "roster/muster_data.h"
#include "roster/muster_detail.h"
#include "roster/muster_rows.h"
#include "roster/muster_search.h"
#include "roster/muster_texts.h"

namespace {

// Prints characters and roster data as plain lines, mostly with tabs between fields. The
// characters command reads saved files directly, from one file or a version folder, while the
// muster commands scan a game root with a Kiv core, take its folders from the overview and hand
// them to load_muster or muster_fingerprint. Search and detail share load_roster for that. The
// rows, totals and texts come from the roster functions, so the commands add only argument checks
// and layout. muster-text and item-link need no game at all: they format or take apart what stands
// on the command line.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }
// Only an unset value becomes a dash. A stored zero prints as 0, so having no money and not
// knowing the money stay apart.
template <typename T>
std::string or_dash(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "-";
}

// Zero and negative times count as unknown and print as a dash; others lose their fraction, so
// 1700.9 prints as 1700.
std::string whole(double t) { return t > 0 ? std::to_string(static_cast<long long>(t)) : "-"; }

// Adds up the slot entries over the bags: two bags with 3 and 5 entries give 8.
std::size_t filled(const std::vector<qv::Bag>& bags) {
  std::size_t n = 0;
  for (const auto& b : bags) n += b.slots.size();
  return n;
}

// In the counted fields a dash means that the part of the saved data was not there, and 0 means it
// was there but empty. Bags and bank hang on the same flag, gear on another. The gold field has no
// such flag and prints 0 in either case.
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
  // Mail has three forms: a dash without a mail record, nothing after the equals sign for a record
  // without items, else id:count pairs joined by commas, such as 12:3,45:1.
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
  // What is read is left to the process end, which is near: freeing the
  // parsed tree and the records of a large file piece by piece costs more
  // than printing them.
  static auto* const kept = new qv::CharacterReadResult;
  // Refers to the list inside the kept result. The file route assigns the whole result and the
  // folder route only this list, and the reference holds for both, so one loop at the end prints
  // either.
  std::vector<qv::CharacterRecord>& records = kept->characters;
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--file"}, {}, o)) return kivtool::usage_error(usage);
  // The records fill about a third of the file's size of new heap, page by page
  // unless it is mapped in at once (as the program does at its start).
  if (o.given("--file")) {
    // A file of 30 MB asks for 10 MB. If the file cannot be looked up, nothing is mapped here and
    // the read below still runs and gives its own status.
    if (const auto st = fs->stat(o.get("--file"))) qv::map_in_heap(static_cast<std::size_t>(st->size / 3));
  } else {
    // For a folder no file size is looked up, so a fixed 16 MiB (16 shifted left by 20 bits,
    // 16777216 bytes) is asked for.
    qv::map_in_heap(std::size_t(16) << 20);
  }
  if (o.given("--file") && o.rest.empty()) {
    qv::ReaderOptions options;
    // The leak check of a sanitizer build cannot follow the tree's own
    // links, so there the tree is freed as usual.
#if defined(__SANITIZE_ADDRESS__)
    options.keep_source = false;
#else
    options.keep_source = true;
#endif
    *kept = qv::read_characters(*fs, o.get("--file"), options);
    // A failed read becomes a problem line instead of ending the command: records that were read
    // are still printed, and the exit code stays 0.
    if (kept->status != qv::ReadStatus::ok) problems.push_back(o.get("--file") + ": " + kept->message);
  } else if (!o.given("--file") && o.rest.size() == 1 && !o.rest[0].empty() && o.rest[0][0] != '-') {
    // The names are compared with the end of the path, so a trailing slash would make a valid
    // folder fail the test.
    std::string folder = o.rest[0];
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

// ---- the roster ---------------------------------------------------------------

namespace {

// muster [--root DIR] [--game G] [--realm R | --no-realm] [--faction F] [--now T]
int cmd_muster(const kivtool::Args& args) {
  const char* usage = "muster [--root DIR] [--game G] [--realm R | --no-realm] [--faction F] [--now T]";
  kivtool::Options a;
  // Naming a realm and asking for characters without one exclude each other. The test is on the
  // option being present, so even an empty --realm clashes with --no-realm.
  if (!kivtool::parse_options(args, {"--root", "--game", "--realm", "--faction", "--now"}, {"--no-realm"}, a) ||
      !a.rest.empty() || (a.has("--no-realm") && a.values.count("--realm")))
    return kivtool::usage_error(usage);
  double now = static_cast<double>(std::time(nullptr));
  if (a.values.count("--now") && !kivtool::parse_number(a.values["--now"], now)) return kivtool::usage_error(usage);
  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, a.get("--root"))) return 1;
  const kiv::MusterData data = kiv::load_muster(*real.fs, kiv::muster_folders(kiv.overview()));
  kiv::MusterFilter filter;
  // Indexing the map gives an empty string for an option that was not given, and adds that entry,
  // which is why these options are not const.
  filter.game = a.values["--game"];
  // The special no-realm value keeps this choice apart from the empty string, which stands for a
  // realm that was not named.
  filter.realm = a.has("--no-realm") ? std::string(kiv::kMusterNoRealm) : a.values["--realm"];
  filter.faction = a.values["--faction"];
  // The note's line is printed even when the text is empty, so the rows start on the second line
  // either way.
  std::cout << kiv::muster_skipped_note(data.problems.size()) << "\n";
  for (const kiv::MusterRow& r : kiv::muster_rows(data, filter, now))
    std::cout << r.name << "\t" << r.realm << "\t" << r.game << "\t" << r.class_text << "\t" << r.level_text << "\t"
              << r.faction << "\t" << r.gold_text << "\t" << r.played_text << "\t" << r.seen_text << "\n";
  // The totals are taken from all loaded data, not from the filtered rows, so --realm or --faction
  // changes the list but not these sums.
  const kiv::MusterTotals totals = kiv::muster_totals(data);
  std::cout << "\n" << totals.headline << "\n";
  for (const auto& line : totals.lines) std::cout << line.text << "\n";
  return 0;
}

// muster-fingerprint [--root DIR]
int cmd_muster_fingerprint(const kivtool::Args& args) {
  kivtool::Options a;
  if (!kivtool::parse_options(args, {"--root"}, {}, a) || !a.rest.empty())
    return kivtool::usage_error("muster-fingerprint [--root DIR]");
  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, a.get("--root"))) return 1;
  // The fingerprint is written just as returned, with no line end added.
  std::cout << kiv::muster_fingerprint(*real.fs, kiv::muster_folders(kiv.overview()));
  return 0;
}

// One text for both the usage error and the command's registration; a new kind has to be added
// here and in the chain of cmd_muster_text.
const char kTextUsage[] =
    "muster-text gold C | change C | amount N | duration S | short S | ago T NOW | day N | slot N | standing N | "
    "headline C WITH WITHOUT | line LABEL C N | slots USED SLOTS BAGS bags|bank | mail SHOWN REPORTED C | "
    "skipped N";

// muster-text KIND ARGS...: one roster text.
int cmd_muster_text(const kivtool::Args& args) {
  if (args.empty()) return kivtool::usage_error(kTextUsage);
  const std::string& kind = args[0];
  // Counts the arguments after the kind, so each branch can demand its exact number.
  const std::size_t n = args.size() - 1;
  std::vector<long long> ints;
  std::vector<double> reals;
  // Parses count whole numbers starting at args[from], where args[0] is the kind, and stores them
  // from ints[0] on. For "line Total 500 2" the call integers(2, 2) skips the label and leaves
  // ints as 500 and 2. It returns false at the first missing or malformed number.
  auto integers = [&](std::size_t from, std::size_t count) {
    ints.clear();
    for (std::size_t i = from; i < from + count; ++i) {
      long long v;
      if (i >= args.size() || !kivtool::parse_whole(args[i], v)) return false;
      ints.push_back(v);
    }
    return true;
  };
  // The counterpart for times and durations, which may have fractions; it starts at args[1] in
  // each case.
  auto numbers = [&](std::size_t count) {
    reals.clear();
    for (std::size_t i = 1; i <= count; ++i) {
      double v;
      if (i >= args.size() || !kivtool::parse_number(args[i], v)) return false;
      reals.push_back(v);
    }
    return true;
  };
  std::string out;
  bool ok = true;
  // In each branch the kind and the count are tested before the parsing, so ints and reals are
  // filled only for the branch that fits. If its parsing fails, no other branch matches the kind
  // and the chain ends in the usage error. Negative counts are turned down before they are cast to
  // an unsigned type, where -1 would become a huge number.
  if (kind == "gold" && n == 1 && integers(1, 1))
    out = kiv::muster_gold_text(ints[0]);
  else if (kind == "change" && n == 1 && integers(1, 1))
    out = kiv::muster_gold_change(ints[0]);
  else if (kind == "amount" && n == 1 && integers(1, 1))
    out = kiv::muster_amount_text(ints[0]);
  else if (kind == "duration" && n == 1 && numbers(1))
    out = kiv::muster_duration_text(reals[0]);
  else if (kind == "short" && n == 1 && numbers(1))
    out = kiv::muster_duration_short(reals[0]);
  else if (kind == "ago" && n == 2 && numbers(2))
    out = kiv::muster_ago_text(reals[0], reals[1]);
  else if (kind == "day" && n == 1 && integers(1, 1))
    out = kiv::muster_day_text(ints[0]);
  else if (kind == "slot" && n == 1 && integers(1, 1))
    out = kiv::muster_slot_name(static_cast<int>(ints[0]));
  else if (kind == "standing" && n == 1 && integers(1, 1))
    out = kiv::muster_standing_word(static_cast<int>(ints[0]));
  else if (kind == "headline" && n == 3 && integers(1, 3))
    out = kiv::muster_totals_headline(ints[0], static_cast<int>(ints[1]), static_cast<int>(ints[2]));
  else if (kind == "line" && n == 3 && integers(2, 2))
    out = kiv::muster_total_line(args[1], ints[0], static_cast<int>(ints[1]));
  else if (kind == "slots" && n == 4 && integers(1, 3) && (args[4] == "bags" || args[4] == "bank") && ints[2] >= 0)
    out = kiv::muster_slots_summary(ints[0], ints[1], static_cast<unsigned long>(ints[2]), args[4] == "bank");
  else if (kind == "mail" && n == 3 && integers(1, 3))
    out = kiv::muster_mail_summary(ints[0], ints[1], ints[2]);
  else if (kind == "skipped" && n == 1 && integers(1, 1) && ints[0] >= 0)
    out = kiv::muster_skipped_note(static_cast<unsigned long>(ints[0]));
  else
    ok = false;
  if (!ok) return kivtool::usage_error(kTextUsage);
  std::cout << out << "\n";
  return 0;
}

// The roster of the scanned game, as the Muster page loads it.
bool load_roster(const kivtool::Options& a, kiv::MusterData& data) {
  // The environment and the core live only for this call, and the roster is handed out through
  // data. On false, data is left as it was.
  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, a.get("--root"))) return false;
  data = kiv::load_muster(*real.fs, kiv::muster_folders(kiv.overview()));
  return true;
}

// muster-search [--root DIR] QUERY
int cmd_muster_search(const kivtool::Args& args) {
  kivtool::Options a;
  // The query is a single argument, so one with spaces has to be quoted in the shell.
  if (!kivtool::parse_options(args, {"--root"}, {}, a) || a.rest.size() != 1)
    return kivtool::usage_error("muster-search [--root DIR] QUERY");
  kiv::MusterData data;
  if (!load_roster(a, data)) return 1;
  const kiv::MusterSearch found = kiv::muster_search(data, a.rest[0]);
  // The headline and the closing note are printed even when nothing was found; the item and
  // character lines between them are then simply absent.
  std::cout << found.headline << "\n";
  for (const auto& item : found.items) std::cout << "item: " << item << "\n";
  for (const auto& r : found.rows)
    std::cout << r.label << "\t" << r.game << "\t" << r.in_bags << "\t" << r.in_bank << "\t" << r.equipped << "\t"
              << r.in_mail << "\t" << r.total << "\n";
  std::cout << found.note << "\n";
  return 0;
}

// muster-detail [--root DIR] [--now T] NAME [REALM]
int cmd_muster_detail(const kivtool::Args& args) {
  const char* usage = "muster-detail [--root DIR] [--now T] NAME [REALM]";
  kivtool::Options a;
  if (!kivtool::parse_options(args, {"--root", "--now"}, {}, a) || a.rest.empty() || a.rest.size() > 2)
    return kivtool::usage_error(usage);
  double now = static_cast<double>(std::time(nullptr));
  // A malformed time is turned down here, before the game is scanned.
  if (a.values.count("--now") && !kivtool::parse_number(a.values["--now"], now)) return kivtool::usage_error(usage);
  kiv::MusterData data;
  if (!load_roster(a, data)) return 1;
  // The size of the list stands for "not found", and the loop stops as soon as the index differs
  // from it, so the first match wins. With the names A, B, A the name A gives index 0; the third
  // can only be reached by a REALM that the first does not share. An empty roster leaves the index
  // at 0, which equals the size and so also counts as not found.
  std::size_t index = data.characters.size();
  for (std::size_t i = 0; i < data.characters.size() && index == data.characters.size(); ++i) {
    const qv::CharacterRecord& c = data.characters[i];
    if (c.name == a.rest[0] && (a.rest.size() < 2 || c.realm == a.rest[1])) index = i;
  }
  if (index == data.characters.size()) {
    std::cerr << "no saved character is named " << a.rest[0] << (a.rest.size() > 1 ? " on " + a.rest[1] : "") << "\n";
    return 1;
  }
  // The index is within the list here, as the check above has ruled out the not-found value.
  const kiv::MusterDetail d = kiv::muster_detail(data, index, now);
  std::cout << d.title << "\n" << d.subtitle << "\n" << d.last_seen << "\n";
  for (const kiv::MusterSection& s : d.sections) {
    // Title, freshness, summary and empty text each take a line even when blank, so a section's
    // column heads are always its fifth line.
    std::cout << "[" << s.key << "] " << s.title << "\n" << s.fresh << "\n" << s.summary << "\n" << s.empty << "\n";
    for (std::size_t i = 0; i < s.columns.size(); ++i) std::cout << (i ? "\t" : "") << s.columns[i];
    std::cout << "\n";
    for (const kiv::MusterDetailRow& row : s.rows) {
      // Each cell is followed by a tab because three more values come after the cells: item id,
      // quality and share. A row therefore has three fields more than its cells, and the column
      // heads do not name them.
      for (const auto& cell : row.cells) std::cout << cell << "\t";
      std::cout << row.item_id << "\t" << row.quality << "\t" << row.share << "\n";
    }
  }
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("muster", "muster [--root DIR] [--game G] [--realm R | --no-realm] [--faction F] [--now T]",
                "load the roster and print its rows and gold totals as the Muster page shows them", cmd_muster);
KIVTOOL_COMMAND("muster-fingerprint", "muster-fingerprint [--root DIR]",
                "print the fingerprint of the saved files the roster reads", cmd_muster_fingerprint);
KIVTOOL_COMMAND("muster-text", kTextUsage, "print one roster text", cmd_muster_text);
KIVTOOL_COMMAND("muster-search", "muster-search [--root DIR] QUERY",
                "answer an item search over the roster as the Muster page does", cmd_muster_search);
KIVTOOL_COMMAND("muster-detail", "muster-detail [--root DIR] [--now T] NAME [REALM]",
                "print the nine detail sections of one character of the roster", cmd_muster_detail);
