// "Back up now", the words of a snapshot and the list of backup copies.
#include "app/backups.h"

#include <algorithm>

#include "app/kiv.h"
#include "app/texts.h"
#include "core/ops_journal.h"
#include "core/saved_vars_reader.h"

namespace kiv {

namespace {

// backup_confirm_text() tells the player this number as fixed text ("the 10 newest"), so the two
// have to be changed together.
constexpr int kSnapshotsKept = 10;
// app/first_run_note.cpp has the same limit for its own journal entries; keep the two equal.
constexpr int kJournalKeep = 2000;
constexpr char kNoJournal[] = "(Dovrane Kiv could not add this to its own journal.)";

// A plain range test does not depend on the locale and, unlike std::isdigit, takes negative char
// values without trouble.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "%Y-%m-%d_%H-%M-%S" in its first 19 characters.
bool stamp_form(std::string_view s) {
  // Longer text passes when its start fits; what follows the stamp is for the caller to check.
  if (s.size() < 19) return false;
  static const char kForm[] = "dddd-dd-dd_dd-dd-dd";
  // A 'd' in the form stands for any digit and every other character for itself. Value ranges are
  // not checked, so month 99 has the right form too.
  for (std::size_t i = 0; i < 19; ++i)
    if (kForm[i] == 'd' ? !is_digit(s[i]) : s[i] != kForm[i]) return false;
  return true;
}

// The length of the copy prefix ("snap-" 5, "sv-" 3), or 0.
std::size_t prefix_length(std::string_view name) {
  if (name.size() >= 5 && name.substr(0, 5) == "snap-") return 5;
  if (name.size() >= 3 && name.substr(0, 3) == "sv-") return 3;
  return 0;
}

// True for empty text as well, so callers test the length before they rely on it.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// The copy number of a valid copy name's rest (1 when there is none).
long copy_number(std::string_view rest) {
  // Expects what backup_stamp() returned: 19 characters of stamp, "_" at index 19 and the digits
  // from index 20. An empty view or a bare stamp counts as copy 1. With at most 6 digits the sum
  // below stays under 1000000 and cannot overflow a long.
  if (rest.size() <= 20) return 1;
  long n = 0;
  for (char c : rest.substr(20)) n = n * 10 + (c - '0');
  return n;
}

// The first version of that flavor in an install with the same root.
const FoundFlavor* find_version(const Overview& overview, const std::string& root, qv::Flavor flavor) {
  // An install with the right root but without the flavor does not end the search. The pointer
  // returned leads into the overview and is good only until that is replaced by the next refresh.
  for (const FoundInstall& install : overview.installs) {
    if (!same_root(install.root, root)) continue;
    for (const FoundFlavor& f : install.flavors)
      if (f.flavor == flavor) return &f;
  }
  return nullptr;
}

}  // namespace

// The view returned points into name, so the name's text must outlive it; backup_newer() and
// copy_number() work on such views.
std::string_view backup_stamp(std::string_view name) {
  const std::size_t prefix = prefix_length(name);
  if (prefix == 0) return {};
  const std::string_view rest = name.substr(prefix);
  if (!stamp_form(rest)) return {};
  if (rest.size() == 19) return rest;
  // 21 to 26 characters are the stamp (19), the "_" and 1 to 6 digits:
  // "snap-2024-05-01_12-30-45_2" gives "2024-05-01_12-30-45_2", which is 21 long. A "_" with
  // nothing after it is 20 long and refused.
  if (rest.size() >= 21 && rest.size() <= 26 && rest[19] == '_' && all_digits(rest.substr(20))) return rest;
  return {};
}

std::string backup_label(std::string_view name) {
  const std::size_t prefix = prefix_length(name);
  if (prefix == 0) return std::string();
  const std::string_view rest = name.substr(prefix);
  if (!stamp_form(rest)) return std::string();
  std::string stamp(rest.substr(0, 19));
  stamp[10] = ' ';
  stamp[13] = ':';
  stamp[16] = ':';
  // The prefix length doubles as the kind of copy: 5 is "snap-", otherwise it is "sv-", since 0
  // has already returned.
  std::string label = std::string(prefix == 5 ? "Back up now" : "Before a change") + ", " + stamp;
  if (rest.size() == 19) return label;
  if (rest.size() > 20 && rest[19] == '_' && all_digits(rest.substr(20)))
    return label + " (" + std::string(rest.substr(20)) + ")";
  return std::string();
}

bool backup_newer(std::string_view a, std::string_view b) {
  const std::string_view ra = backup_stamp(a), rb = backup_stamp(b);
  // The stamps have fixed width and run from year to second, so comparing them as text compares
  // them in time. The prefix plays no part, which mixes both kinds of copy by time. A name that is
  // no copy gives an empty stamp and sorts last.
  const std::string_view sa = ra.substr(0, 19), sb = rb.substr(0, 19);
  if (sa != sb) return sa > sb;
  // Compared as numbers, because as text "10" would come before "2". Equal names give false both
  // ways, as the sort requires.
  return copy_number(ra) > copy_number(rb);
}

const char* backup_code_name(BackupCode code) {
  switch (code) {
    case BackupCode::Attempted: return "attempted";
    case BackupCode::NoYes: return "no-yes";
    case BackupCode::VersionNotFound: return "version-not-found";
  }
  return "unknown";
}

Words snapshot_words(const qv::SnapshotResult& result) {
  Words w;
  switch (result.status) {
    case qv::SnapshotStatus::Ok:
      w.headline = "Backup made: " + std::to_string(result.copied) +
                   (result.copied == 1 ? " saved file copied." : " saved files copied.");
      w.lines.push_back("It is in " + result.folder + ".");
      break;
    case qv::SnapshotStatus::NothingToCopy:
      // The same status has two causes: no files at all, or files that were all passed over. The
      // skipped list tells them apart, and its files are named further down.
      w.headline = result.skipped.empty() ? "There are no Dovrane Suite saved files to back up here yet."
                                          : "No saved file could be read whole, so no backup was made.";
      break;
    case qv::SnapshotStatus::NoBackupFolder:
      w.headline = "The Documents folder could not be found, so no backup was made.";
      break;
    case qv::SnapshotStatus::CopyFailed:
      w.headline = "The backup could not be made. Nothing was left half-done.";
      break;
    default: break;
  }
  // Files the permissions keep from being read get words of their own: the
  // game did not cause that, and waiting will not mend it.
  const std::string not_permitted = std::string(": ") + qv::kReadNotPermitted;
  std::vector<std::string> busy, barred;
  for (const std::string& s : result.skipped) {
    // The length test must come first: for a shorter entry the subtraction below would wrap around
    // to a huge position and compare() would throw.
    const bool permissions = s.size() >= not_permitted.size() &&
                             s.compare(s.size() - not_permitted.size(), std::string::npos, not_permitted) == 0;
    (permissions ? barred : busy).push_back(s);
  }
  if (!busy.empty()) {
    w.lines.push_back(std::to_string(busy.size()) + (busy.size() == 1 ? " file was" : " files were") +
                      " passed over because the game was writing there or the file is not plain saved data:");
    for (const std::string& s : busy) w.lines.push_back(s);
  }
  if (!barred.empty()) {
    w.lines.push_back(std::to_string(barred.size()) + (barred.size() == 1 ? " file was" : " files were") +
                      " passed over because Dovrane Kiv may not read " + (barred.size() == 1 ? "it" : "them") +
                      " (the file permissions do not allow it); let your user read " +
                      (barred.size() == 1 ? "it" : "them") + ", then back up again:");
    for (const std::string& s : barred) w.lines.push_back(s);
  }
  w.lines.push_back("Your game's files were only read.");
  return w;
}

// Returns empty text when there is nothing to ask about: the version is not in the last scan or
// there is no backup folder.
std::string Kiv::backup_confirm_text(const std::string& root, qv::Flavor flavor) const {
  const FoundFlavor* version = find_version(overview_, root, flavor);
  if (!version || env_.backup_root.empty()) return std::string();
  // Counts account and character files from the last scan without looking at the disk again, hence
  // the words "when it last looked" in the text.
  std::size_t count = 0;
  for (const FoundAccount& account : version->accounts) {
    count += account.files.size();
    for (const FoundCharacter& c : account.characters) count += c.files.size();
  }
  const std::string title = flavor_title(flavor);
  std::string text = "Back up Dovrane Suite's saved data from " + title + " now?\n\n";
  text += "Game folder: " + version->root + "\n\n";
  text += "What is copied: the Dovrane Suite saved files (and any old Thandrel ones) of " + title +
          ", for the account and for each character. ";
  text += count == 1 ? std::string("Dovrane Kiv found 1 of them when it last looked.")
                     : "Dovrane Kiv found " + std::to_string(count) + " of them when it last looked.";
  text += " Other add-ons' files and your game settings are not copied.\n\n";
  text += "The copies go to Documents > Thandrel Backups:\n" + env_.backup_root + "\n\n";
  text +=
      "Nothing in the game is changed, so World of Warcraft can stay open. Dovrane Kiv keeps the 10 newest "
      "\"Back up now\" copies in all (Classic Era and WoW Forever together) and removes older ones.";
  return text;
}

// Needs the yes, scans again, finds the version, takes the snapshot, then turns the result into
// words and a journal entry. The two refusals return early and are not journaled.
BackupOutcome Kiv::back_up_now(const std::string& root, qv::Flavor flavor, bool confirmed) {
  BackupOutcome out;
  if (!confirmed) {
    out.code = BackupCode::NoYes;
    out.words = Words{"The backup needs your yes first.", {"Nothing was copied."}};
    return out;
  }
  // Must come before find_version(): a refresh replaces the overview the pointer leads into, and
  // the copy should be made from the folders as they are now.
  refresh();
  const FoundFlavor* version = find_version(overview_, root, flavor);
  if (!version) {
    out.code = BackupCode::VersionNotFound;
    out.words.headline = std::string(flavor_title(flavor)) + " was not found in " + root + ", so no backup was made.";
    return out;
  }
  // The clean-up runs before the snapshot, but its lines are kept back and added after the
  // snapshot's own words.
  const std::vector<std::string> swept = sweep_stopped_writes("");
  qv::SavedVarsSnapshots snapshots(*env_.fs, *env_.clock, env_.backup_root, kSnapshotsKept);
  const qv::SnapshotResult result = snapshots.take(qv::WowFlavor{version->flavor, version->folder});
  out.status = result.status;
  out.ok = out.status == qv::SnapshotStatus::Ok;
  out.folder = result.folder;
  out.words = snapshot_words(result);
  for (const std::string& line : swept) out.words.lines.push_back(line);
  // Every snapshot result is journaled, failed ones too. Without a data folder journaled stays
  // false, and the player gets the journal line below.
  if (!env_.data_dir.empty()) {
    // The journal is given only a pointer to this store, so the store has to live as long as the
    // add() call.
    const qv::KivStore journal_store(env_.fs, env_.data_dir);
    out.journaled = qv::OpsJournal(&journal_store, env_.clock, kJournalKeep).add(result);
  }
  if (!out.journaled) out.words.lines.push_back(kNoJournal);
  return out;
}

// Filters and sorts the copy folders, then matches each one against the installs of the last scan.
// A missing or unreadable backup folder gives an empty list.
std::vector<BackupRow> Kiv::backups() {
  std::vector<BackupRow> rows;
  if (env_.backup_root.empty()) return rows;
  const auto listed = env_.fs->list(env_.backup_root);
  if (!listed) return rows;
  std::vector<std::string> names;
  for (const std::string& name : *listed)
    if (qv::valid_path_component(name) && !backup_stamp(name).empty() &&
        env_.fs->is_dir(qv::join_path(env_.backup_root, name)))
      names.push_back(name);
  // Sorted before the rows are built, so the rows come out newest first without a sort of their
  // own.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return backup_newer(a, b); });

  const bool several = overview_.installs.size() >= 2;
  for (const std::string& name : names) {
    BackupRow row{name, backup_label(name), {}};
    // The copy's files are listed once for each found version of their flavor. With two installs
    // of the same flavor a file appears twice, each time with another target, which is why the
    // root is added to the text when there are several installs.
    for (const FoundInstall& install : overview_.installs) {
      for (const FoundFlavor& version : install.flavors) {
        const std::string copy_version = qv::join_path(env_.backup_root, name, qv::flavor_dir_name(version.flavor));
        if (!env_.fs->is_dir(copy_version)) continue;
        for (qv::SavedVarsFile file : qv::list_saved_vars(*env_.fs, qv::WowFlavor{version.flavor, copy_version})) {
          const std::string who = file.kind == qv::SavedVarsKind::Character
                                      ? character_label(file.character, file.realm)
                                      : "account " + file.account + " (shared by all characters)";
          std::string text =
              version.title + ", " + who + ": " + (file.old_name ? "Old Thandrel data" : "Dovrane Suite data");
          if (several) text += "  (" + install.root + ")";
          // The listing gave the file the copy's folder; from here on it names the live folder it
          // would be put back into. The copy itself is still known by the row's folder name.
          file.flavor_dir = version.folder;
          row.entries.push_back(BackupEntry{std::move(file), std::move(text)});
        }
      }
    }
    // A copy that holds nothing for the versions found now has no place to go back to and gets no
    // row.
    if (!row.entries.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kiv
