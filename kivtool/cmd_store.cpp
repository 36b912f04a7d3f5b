// kivtool subcommands of the program's own files: store documents, the
// operations journal and the session and death archive.
#include <iostream>
#include <limits>
#include <string>

#include "core/kiv_store.h"
#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/ops_journal.h"
#include "core/platform.h"
#include "core/session_archive.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"

namespace {

// Gives access from the command line to the documents, journal and archive kept in a data folder.
// Each command opens a KivStore on the folder it is given, and the journal and the archive are
// built on top of that store. They take plain pointers to the store and clock, and the store takes
// one to the file system, so these objects are declared in that order and must outlive what uses
// them. Failures are told on standard error with code 1, and a wrong form of a command gets its
// usage line.
const char* const kStoreUsage = "store put DATA_DIR NAME VALUE.lua | store get DATA_DIR NAME";
const char* const kJournalUsage = "journal add DATA_DIR KIND TITLE TEXT [--keep N] | journal list DATA_DIR";

int cmd_store(const kivtool::Args& args) {
  auto fs = qv::make_real_file_system();
  // The number of arguments and the first word pick the form together, so "store put DIR NAME"
  // without a file falls through to the usage error at the end.
  if (args.size() == 4 && args[0] == "put") {
    std::string text;
    if (!kivtool::check_file_arg(args[3])) return 1;
    if (!fs->read(args[3], text)) {
      std::cerr << "kivtool: cannot read " << args[3] << "\n";
      return 1;
    }
    // VALUE.lua holds one assignment (any name); its value is stored.
    qv::ParseOutcome parsed = qv::parse_saved_variables(text);
    if (!parsed.file) {
      std::cerr << args[3] << ": " << parsed.error->message << " (at byte " << parsed.error->offset << ")\n";
      return 1;
    }
    // Exactly one, because a document holds a single value: with none there is nothing to save,
    // and with two the choice would be unclear.
    if (parsed.file->assignments.size() != 1) {
      std::cerr << args[3] << ": the file must hold exactly one assignment\n";
      return 1;
    }
    qv::KivStore store(fs.get(), args[1]);
    qv::StoreSaveResult r = store.save(args[2], parsed.file->assignments[0].value, false);
    if (r.status != qv::StoreStatus::ok) {
      std::cerr << r.message << " (status " << static_cast<int>(r.status) << ")\n";
      return 1;
    }
    std::cout << r.message << ": " << store.path_of(args[2]) << "\n";
    return 0;
  }
  if (args.size() == 3 && args[0] == "get") {
    qv::KivStore store(fs.get(), args[1]);
    qv::StoreLoadResult r = store.load(args[2]);
    // A missing document gets a message naming it. The 1 is written into the text, while other
    // failures print the number of their status, so a change to the enum's values would have to be
    // made here as well.
    if (r.status == qv::StoreStatus::missing) {
      std::cerr << "there is no document " << args[2] << " (status 1)\n";
      return 1;
    }
    if (r.status != qv::StoreStatus::ok) {
      std::cerr << r.message << " (status " << static_cast<int>(r.status) << ")\n";
      return 1;
    }
    // The name is always DovraneKivData, whatever name the value had in the file it was saved
    // from. The output is a single assignment, the form "store put" takes.
    std::cout << qv::serialize_assignment("DovraneKivData", r.value) << "\n";
    return 0;
  }
  return kivtool::usage_error(kStoreUsage);
}

int cmd_journal(const kivtool::Args& args) {
  auto fs = qv::make_real_file_system();
  auto clock = qv::make_system_clock();
  if (args.size() == 2 && args[0] == "list") {
    qv::KivStore store(fs.get(), args[1]);
    // An empty journal prints nothing and returns 0, so a folder that is not allowed is reported
    // here instead of looking like one. The message tells a relative path from an absolute one
    // that is refused.
    if (!store.data_dir_allowed()) {
      std::cerr << (store.data_dir_absolute() ? "not a Dovrane Kiv data folder"
                                              : "the Dovrane Kiv data folder must be an absolute path")
                << "\n";
      return 1;
    }
    qv::OpsJournal journal(&store, clock.get(), 2000);
    for (const auto& e : journal.lines()) {
      std::cout << e.stamp << '\t' << e.kind << '\t' << e.title << '\t' << e.text << '\n';
    }
    return 0;
  }
  // Five arguments are "add" and its four values; seven add "--keep N". Six would be an option
  // without its number and end in the usage error.
  if ((args.size() == 5 || args.size() == 7) && args[0] == "add") {
    // KIND, TITLE and TEXT stand in their places (a text may start "--").
    int keep = 2000;
    kivtool::Options o;
    // Parsing starts after TEXT, so a text of "--keep" is stored as text. The range is that of
    // int, which keeps a number too large for it from being cut to fit; negative numbers are
    // within the range and go on to the journal.
    if (!kivtool::parse_options({args.begin() + 5, args.end()}, {"--keep"}, {}, o) || !o.rest.empty() ||
        !o.read("--keep", keep, kivtool::int_within(std::numeric_limits<int>::min(), std::numeric_limits<int>::max())))
      return kivtool::usage_error(kJournalUsage);
    qv::KivStore store(fs.get(), args[1]);
    qv::OpsJournal journal(&store, clock.get(), keep);
    if (!journal.add(args[2], args[3], args[4])) {
      std::cerr << "Dovrane Kiv could not add this to its own journal: " << journal.path() << "\n";
      return 1;
    }
    std::cout << "added to " << journal.path() << "\n";
    return 0;
  }
  return kivtool::usage_error(kJournalUsage);
}

int cmd_archive_import(const kivtool::Args& args) {
  if (args.size() != 2) return kivtool::usage_error("archive-import VERSION_FOLDER DATA_DIR");
  std::string dir = args[0];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so a bare "_forever_" is
  // taken whole. "/g/_forever_" also gives "_forever_". Trailing slashes had to go first, or the
  // name would be empty.
  std::string last = dir.substr(dir.find_last_of('/') + 1);
  qv::WowFlavor flavor;
  flavor.dir = dir;
  // Only the folder's name decides the version, and any name but these two is refused before the
  // store is opened.
  if (last == qv::flavor_dir_name(qv::Flavor::ClassicEra)) {
    flavor.flavor = qv::Flavor::ClassicEra;
  } else if (last == qv::flavor_dir_name(qv::Flavor::Forever)) {
    flavor.flavor = qv::Flavor::Forever;
  } else {
    std::cerr << "kivtool: " << args[0] << " is not a game version folder (_classic_era_ or _forever_)\n";
    return 1;
  }
  auto fs = qv::make_real_file_system();
  auto clock = qv::make_system_clock();
  qv::KivStore store(fs.get(), args[1]);
  qv::SessionArchive archive(&store, clock.get());
  qv::ArchiveImportResult r = archive.import_flavor(flavor);
  // The counts and problems are printed before the status is tested, so a failed import still
  // shows how far it got. Problems alone leave the exit code at 0.
  std::cout << "files read: " << r.files_read << "\n"
            << "deaths found: " << r.deaths_found << ", added: " << r.deaths_added << "\n"
            << "sessions found: " << r.sessions_found << ", added: " << r.sessions_added << "\n"
            << "updated: " << r.updated << "\n";
  for (const auto& p : r.problems) std::cout << "problem: " << p << "\n";
  if (r.status != qv::ArchiveImportStatus::Ok) {
    std::cerr << r.message << " (status " << static_cast<int>(r.status) << ")\n";
    return 1;
  }
  std::cout << r.message << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("archive-import", "archive-import VERSION_FOLDER DATA_DIR",
                "import the deaths and sessions of every saved file of a game version folder into the archive",
                cmd_archive_import);
KIVTOOL_COMMAND("store", kStoreUsage,
                "save a table (the one assignment of VALUE.lua) as a store document, or print a document", cmd_store);
KIVTOOL_COMMAND("journal", kJournalUsage,
                "add an entry to the operations journal (keep 2000 unless told), or list its entries", cmd_journal);
