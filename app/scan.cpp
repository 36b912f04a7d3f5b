// The scan for the game and the overview it builds.
#include <utility>

#include "app/install_texts.h"
#include "app/kiv.h"
#include "app/texts.h"
#include "app/value_view.h"
#include "core/saved_vars_reader.h"

namespace kiv {

namespace {

// Puts the number straight against the word, so callers pass words that begin with a space.
// Exactly 1 takes the singular; 0 takes the plural, giving "0 characters".
std::string counted(int n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); }

// Sorts the version folder's saved files into accounts and characters, each
// met first by its first file.
void add_saved_files(FoundFlavor& ff, std::vector<qv::SavedVarsFile> files) {
  for (auto& file : files) {
    // Looked up afresh for every file, because a push_back on the vector may move its elements and
    // leave a pointer from an earlier round dangling.
    FoundAccount* account = nullptr;
    for (auto& a : ff.accounts)
      if (a.name == file.account) account = &a;
    if (!account) {
      ff.accounts.push_back(FoundAccount{file.account, {}, {}});
      account = &ff.accounts.back();
    }
    // Files of any other kind belong to the account as a whole. That branch moves the file away,
    // so the loop must go on without touching it again.
    if (file.kind != qv::SavedVarsKind::Character) {
      account->files.push_back(std::move(file));
      continue;
    }
    // Realm and name together identify a character within its account, so the same name on two
    // realms makes two entries.
    FoundCharacter* character = nullptr;
    for (auto& c : account->characters)
      if (c.realm == file.realm && c.name == file.character) character = &c;
    if (!character) {
      FoundCharacter c;
      c.realm = file.realm;
      c.name = file.character;
      c.label = character_label(c.name, c.realm);
      c.realm_shown = character_realm_shown(c.name, c.realm);
      account->characters.push_back(std::move(c));
      character = &account->characters.back();
      // Counts characters, not files: a second file for the same account, realm and name finds the
      // entry above and leaves the count alone.
      ++ff.character_count;
    }
    character->files.push_back(std::move(file));
  }
}

}  // namespace

// Zero versions wins over the other two counts, which are then not mentioned. With 1, 2 and 1 the
// result is "Found 1 game version and 2 characters with Dovrane Suite data. One install needs
// attention."
std::string overview_headline(int versions, int characters, int attention) {
  if (versions == 0)
    return "World of Warcraft (Classic Era or WoW Forever) was not found on this computer. Use "
           "\"Choose the World of Warcraft folder\" to point Dovrane Kiv at it.";
  std::string h = "Found " + counted(versions, " game version", " game versions") + " and " +
                  counted(characters, " character", " characters") + " with Dovrane Suite data.";
  if (attention == 1)
    h += " One install needs attention.";
  else if (attention >= 2)
    h += " " + std::to_string(attention) + " installs need attention.";
  return h;
}

// Searches the usual places, adds what the chosen root holds, and reads each version folder into a
// new overview that replaces the old one in one move near the end.
void Kiv::refresh() {
  std::vector<qv::WowInstall> found = qv::find_wow_installs(env_.finder);
  if (!custom_root_.empty()) {
    qv::FinderOptions options = env_.finder;
    options.root = custom_root_;
    for (auto& install : qv::find_wow_installs(options)) {
      bool known = false;
      // Compares with the growing list, so a root met twice, in the usual places or within this
      // second search, is listed once.
      for (const auto& have : found)
        if (same_root(have.root, install.root)) known = true;
      if (!known) found.push_back(std::move(install));
    }
  }

  Overview next;
  int versions = 0, characters = 0, attention = 0;
  for (const auto& install : found) {
    FoundInstall fi;
    fi.root = install.root;
    for (const auto& wf : install.flavors) {
      FoundFlavor ff;
      ff.flavor = wf.flavor;
      ff.folder = wf.dir;
      ff.root = install.root;
      ff.title = flavor_title(wf.flavor);
      ff.suite = qv::read_suite_status(*env_.fs, wf);
      ff.suite_text = suite_words(ff.suite);
      ff.needs_attention = ff.suite.state == 2 || ff.suite.state == 3;
      add_saved_files(ff, qv::list_saved_vars(*env_.fs, wf));
      ++versions;
      characters += ff.character_count;
      // Counted per version folder, so one root with two flagged versions adds 2.
      if (ff.needs_attention) ++attention;
      fi.flavors.push_back(std::move(ff));
    }
    next.installs.push_back(std::move(fi));
  }
  next.headline = overview_headline(versions, characters, attention);
  overview_ = std::move(next);
  if (plan_.ready) rebuild_plan_targets();
}

Words read_words(qv::ReadStatus status) {
  const char* kLeft = "The file was left exactly as it is.";
  switch (status) {
    case qv::ReadStatus::ok: return {"This is what the game last saved. Dovrane Kiv only reads it here.", {}};
    case qv::ReadStatus::missing: return {"This saved file is not there any more.", {}};
    case qv::ReadStatus::unreadable: return {"This saved file could not be opened.", {kLeft}};
    case qv::ReadStatus::unstable: return {"The game is writing this file right now. Try again in a moment.", {kLeft}};
    case qv::ReadStatus::too_big: return {"This saved file is too large to show.", {kLeft}};
    case qv::ReadStatus::not_plain:
      return {
          "This saved file cannot be read as plain saved data, so Dovrane Kiv will not open "
          "it.",
          {"Dovrane Kiv never runs a saved file, and never writes over one it cannot read.", kLeft}};
    default: return {"", {kLeft}};
  }
}

SavedDataView Kiv::open_saved_data(const qv::SavedVarsFile& file) {
  SavedDataView view;
  // The path is asked for only after this check, so a refused file leaves view.path empty.
  if (!file.valid()) {
    view.status = qv::ReadStatus::unreadable;
    view.words.headline = "This is not one of Dovrane Suite's saved files, so Dovrane Kiv will not open it.";
    return view;
  }
  view.path = file.path();
  qv::SavedVarsReader reader(env_.fs);
  reader.max_bytes = 33554432;
  reader.tries = 5;
  reader.limits = qv::ParseLimits{};
  qv::ReadResult read = reader.read(view.path);
  view.status = read.status;
  view.words = read_words(read.status);
  // A text over the reader's limit is plain data all the same: name the limit
  // rather than call the file unreadable.
  if (read.status == qv::ReadStatus::not_plain && read.limit == qv::ParseLimit::StringBytes)
    view.words.headline =
        "This saved file holds a text longer than 1 MiB (1,048,576 bytes), the longest text "
        "Dovrane Kiv reads, so Dovrane Kiv will not open it.";
  // parsed is dereferenced below, so an ok status alone is not enough to go on. The words are
  // already set at this point, and view.ok stays false.
  if (read.status != qv::ReadStatus::ok || !read.parsed) return view;

  view.ok = true;
  view.size = read.stat.size;
  std::size_t budget = kFileNodeBudget;
  for (const auto& assignment : read.parsed->assignments) {
    SavedTableView table;
    table.name = assignment.name;
    table.root.label = assignment.name;
    render_value(table.root, assignment.value, budget, view.cut);
    view.tables.push_back(std::move(table));
  }
  // A file with no assignments still counts as read: ok stays true, and this line explains the
  // empty tree.
  if (view.tables.empty()) view.words.lines.push_back("The file is there, but it holds no saved tables yet.");
  if (view.cut)
    view.words.lines.push_back(
        "Very long lists and texts are cut short on screen. The file itself is whole and was "
        "not changed.");
  return view;
}

// A folder without a game changes nothing: the trial search runs on a local copy of the options,
// and custom_root_ and the overview are touched only after it has found something. An empty path
// drops the choice.
CustomRootResult Kiv::use_custom_root(const std::string& path) {
  if (path.empty()) {
    custom_root_.clear();
    refresh();
    return {true, "Dovrane Kiv looks in the usual places again."};
  }
  qv::FinderOptions options = env_.finder;
  options.root = path;
  std::vector<qv::WowInstall> found = qv::find_wow_installs(options);
  if (found.empty())
    return {false,
            "No Classic Era or WoW Forever was found in that folder. Choose the folder named "
            "\"World of Warcraft\" (the one that holds _classic_era_ or _forever_)."};
  // Keeps the root the finder reports rather than the path given, and of several finds only the
  // first.
  custom_root_ = found.front().root;
  refresh();
  return {true, "Using " + custom_root_ + "."};
}

}  // namespace kiv
