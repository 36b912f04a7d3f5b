#include "app/journal_words.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "app/backups.h"
#include "core/flavor.h"

namespace kiv {

namespace {

struct Word {
  std::string_view stored;
  const char* shown;
};

// The kinds the program writes; others (the reports' and prices' kinds are
// already words) are shown as they are.
constexpr Word kKinds[] = {
    {"snapshot", "Back up now"},
    {"install", "Install"},
    {"install-recovery", "Unfinished install put right"},
    {"recovery", "Unfinished copy cleaned up"},
    {"restore", "Restore from a backup"},
    {"first-run", "Getting started note"},
    {"import", "Sessions and deaths"},
};

// The result words of backups, writes and installs.
constexpr Word kResults[] = {
    {"ok", "Done"},
    {"nothing-to-copy", "Nothing to copy"},
    {"no-backup-folder", "No backup folder"},
    {"copy-failed", "Not copied"},
    {"not-our-file", "Not Dovrane Suite's file"},
    {"table-not-allowed", "Table not allowed"},
    {"bad-value", "Not written: a value was refused"},
    {"wow-running", "Not done: the game was open"},
    {"file-not-readable", "The file could not be read"},
    {"backup-failed", "The backup failed"},
    {"write-failed", "Not written"},
    {"wow-started", "Not done: the game was started"},
    {"file-changed", "Not done: the file changed meanwhile"},
    {"swap-failed", "Not written"},
    {"verify-failed", "Not written: it did not read back the same"},
    {"wow-started-put-back", "Put back: the game was started"},
    {"put-back-failed", "Failed, and not everything was put back"},
    {"not-confirmed", "Written, but the disk did not confirm it"},
    {"no-targets", "No game version chosen"},
    {"zip-incomplete", "The zip was not complete"},
    {"not-writable", "Not allowed to write"},
    {"failed-put-back", "Failed; everything was put back"},
    {"refused-folder", "Folder refused"},
    {"install-running", "Another install was running"},
    {"name-taken", "Not done: a folder name was taken"},
    {"unknown", "Unknown"},
};

std::string shown(std::string_view stored, const Word* table, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].stored == stored) return table[i].shown;
  return std::string(stored);
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "YYYY-MM-DD_HH-MM-SS" as "YYYY-MM-DD HH:MM"; any other text as it is.
std::string when_of(const std::string& stamp) {
  static constexpr char kForm[] = "dddd-dd-dd_dd-dd-dd";
  if (stamp.size() != sizeof kForm - 1) return stamp;
  for (std::size_t i = 0; i < stamp.size(); ++i)
    if (kForm[i] == 'd' ? !digit(stamp[i]) : stamp[i] != kForm[i]) return stamp;
  return stamp.substr(0, 10) + " " + stamp.substr(11, 2) + ":" + stamp.substr(14, 2);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// "6 file(s)" as "6 files", "1 price file(s)" as "1 price file": the "(s)"
// follows the number before it.
std::string plurals(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t mark = text.find("(s)", i);
    if (mark == std::string::npos) break;
    // The number: the last run of digits before the mark, followed by words.
    std::size_t j = mark;
    while (j > i && (letter(text[j - 1]) || text[j - 1] == ' ')) --j;
    std::size_t k = j;
    while (k > i && digit(text[k - 1])) --k;
    const bool one = k < j && text.compare(k, j - k, "1") == 0 && (k == 0 || !digit(text[k - 1]));
    out.append(text, i, mark - i);
    if (!one) out += 's';
    i = mark + 3;
  }
  out.append(text, i, std::string::npos);
  return out;
}

// A backup folder in brackets, "(/…/snap-2026-12-15_00-47-41)" or "(backup
// /…/sv-2026-12-15_01-00-00/…)", by the name the Restore page gives that
// backup; other brackets stay as they are.
std::string backup_names(std::string text) {
  std::size_t open = 0;
  while ((open = text.find('(', open)) != std::string::npos) {
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos) break;
    const std::string inner = text.substr(open + 1, close - open - 1);
    const bool file_backup = inner.rfind("backup ", 0) == 0;
    std::string label;
    for (std::size_t at = 0; at <= inner.size();) {
      const std::size_t slash = std::min(inner.find('/', at), inner.size());
      const std::string name = backup_label(std::string_view(inner).substr(at, slash - at));
      if (!name.empty()) label = name;
      at = slash + 1;
    }
    if (label.empty()) {
      open = close + 1;
      continue;
    }
    const std::string words =
        file_backup ? "the file as it was is kept in the backup \"" + label + "\"" : "in the backup \"" + label + "\"";
    text.replace(open, close - open + 1, "(" + words + ")");
    open += words.size() + 2;
  }
  return text;
}

}  // namespace

JournalRow journal_row(const qv::JournalEntry& entry) {
  JournalRow row;
  row.when = when_of(entry.stamp);
  row.what = shown(entry.kind, kKinds, sizeof kKinds / sizeof kKinds[0]);
  row.result = shown(entry.title, kResults, sizeof kResults / sizeof kResults[0]);
  std::string details = plurals(entry.text);
  // Game version folders by the names the pages give them.
  for (qv::Flavor f : {qv::Flavor::ClassicEra, qv::Flavor::Forever})
    replace_all(details, qv::flavor_dir_name(f), flavor_title(f));
  replace_all(details, "snapshot made", "Backup made");
  replace_all(details, "snapshot", "backup");
  details = backup_names(std::move(details));
  // "…/DovraneSuite.lua: written" says what became of the file.
  replace_all(details, ": written (", " was written (");
  if (details.size() >= 9 && details.compare(details.size() - 9, 9, ": written") == 0)
    details.replace(details.size() - 9, 9, " was written");
  if (!details.empty() && details[0] >= 'a' && details[0] <= 'z')
    details[0] = static_cast<char>(details[0] - 'a' + 'A');
  row.details = std::move(details);
  return row;
}

}  // namespace kiv
