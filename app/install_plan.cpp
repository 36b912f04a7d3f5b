// The install plan: the release zip unpacked into a temporary folder of our
// own and checked, with one target per game version folder found.
#include "app/install_plan.h"

#include <algorithm>
#include <utility>

#include "app/install_texts.h"
#include "app/kiv.h"
#include "app/texts.h"
#include "install/release.h"
#include "install/suite_status.h"
#include "install/zip.h"

namespace kiv {

namespace {

// Turns a chosen zip into a plan that can be installed, or into a refusal that says why in words.
// prepare_install drops the earlier plan, makes a new folder under env_.temp_dir, unpacks there,
// checks each suite add-on and then fills plan_. A check that fails goes through refuse_plan,
// which removes the folder and leaves plan_.ready false. unzip_dir_ and plan_ belong together, so
// discard_plan clears both. rebuild_plan_targets derives the targets from overview_, and
// confirm_text reads them for the question put to the user.
constexpr char kZipPrefix[] = "dovrane-kiv-zip-";
// Leaves out the terminating zero that sizeof counts. The fixed positions 35, 36 and 37 in
// is_zip_folder_name rest on this length, so a prefix of another length needs them changed too.
constexpr std::size_t kZipPrefixLength = sizeof kZipPrefix - 1;  // 16
constexpr int kNameTries = 100;
constexpr char kNothingInGame[] = "Nothing was changed in your game.";
constexpr char kNotComplete[] = "This zip is not a complete Dovrane Suite.";

// Compares characters directly because std::isdigit is undefined for negative values, which a
// non-ASCII byte gives where char is signed.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 1 to 31 characters, each an ASCII letter, digit, '.' or '-'.
bool plain_version(const std::string& v) {
  if (v.empty() || v.size() > 31) return false;
  // "1.4.0-beta2" passes, while a space, a slash or a line break fails. The accepted text is later
  // put into headlines, the install question and the journal.
  for (char c : v) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !is_digit(c) && c != '.' && c != '-') return false;
  }
  return true;
}

// Where the plan's version already is: the plan's first line, made again
// on every scan so that it follows an install.
std::string where_line(const Overview& overview, const std::string& version) {
  std::vector<std::string> installed;
  // Other versions of Dovrane Suite, installed whole, each with where it is.
  std::vector<std::pair<std::string, std::vector<std::string>>> other_versions;
  bool other_copy = false;  // a partly installed suite or the old add-on
  std::size_t found = 0;
  for (const FoundInstall& install : overview.installs) {
    for (const FoundFlavor& f : install.flavors) {
      ++found;
      // The title alone is ambiguous once there are two installs, since both can hold the same
      // game version, so the root is added then.
      const std::string place = overview.installs.size() > 1 ? f.title + " in " + install.root : f.title;
      // State 1 is a whole suite and state 0 is none; other values only set other_copy. The
      // version must match as text here, so "1.4" and "1.4.0" count as different versions.
      if (f.suite.state == 1 && f.suite.version == version) {
        installed.push_back(place);
      } else if (f.suite.state == 1) {
        auto at = std::find_if(other_versions.begin(), other_versions.end(),
                               [&](const auto& other) { return other.first == f.suite.version; });
        // insert returns the place of the new entry, so the iterator is valid again after the
        // vector has grown. Appending keeps the versions in the order in which the scan met them.
        if (at == other_versions.end()) at = other_versions.insert(other_versions.end(), {f.suite.version, {}});
        at->second.push_back(place);
      } else if (f.suite.state != 0) {
        other_copy = true;
      }
    }
  }
  if (found == 0) return "World of Warcraft was not found, so there is nowhere to install it yet.";
  // "Nothing has been installed" only when nothing is: an older (or newer)
  // version, a partly installed copy or the old add-on is said as it is.
  // "Dovrane Suite 1.3.9 is installed in Classic Era and 1.3.8 in WoW
  // Forever.": each version with where it is.
  if (installed.empty() && !other_versions.empty()) {
    std::vector<std::string> each;
    // each is still empty when the first entry's text is built, so only that entry gets the verb
    // and the later ones read on from it.
    for (const auto& [other, places] : other_versions)
      each.push_back(other + (each.empty() ? " is installed in " : " in ") + and_list(places));
    return "Dovrane Suite " + and_list(each) + ". Choose where " + version + " should go, then press Install.";
  }
  if (installed.empty() && other_copy)
    return "Each game version below says what installing " + version +
           " does there. Choose where it should go, then press Install.";
  if (installed.empty()) return "Nothing has been installed yet. Choose where it should go, then press Install.";
  // Both counts are per game version folder, not per install: two folders found and two holding
  // this version gives the repair sentence, while one of two falls through to the sentence below.
  if (installed.size() == found)
    return "Dovrane Suite " + version +
           " is installed in every game folder found. Install it again only to "
           "repair a copy.";
  return "Dovrane Suite " + version + " is installed in " + and_list(installed) +
         ". Choose where else it should go, then press Install.";
}

}  // namespace

const char* install_refusal_name(InstallRefusal refusal) {
  switch (refusal) {
    case InstallRefusal::None: return "none";
    case InstallRefusal::NoPlan: return "no-plan";
    case InstallRefusal::NoYes: return "no-yes";
    case InstallRefusal::VersionNotFound: return "version-not-found";
    case InstallRefusal::NoBackupFolder: return "no-backup-folder";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point at a newly added refusal.
  return "unknown";
}

std::string and_list(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With three items, i = 1 gives 2, which is not 3, so a comma goes in; i = 2 gives 3, so " and
    // " goes before the last. A single item gets no separator.
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// A linear search keeps the jobs in first-choice order. Choices (A, Classic Era), (B, Classic
// Era), (A, WoW Forever) give job A with both versions, then job B with one. Roots are compared as
// exact text, so two spellings of one folder would make two jobs.
std::vector<InstallJob> jobs_by_root(const std::vector<InstallChoice>& chosen) {
  std::vector<InstallJob> jobs;
  for (const InstallChoice& c : chosen) {
    auto job = std::find_if(jobs.begin(), jobs.end(), [&](const InstallJob& j) { return j.root == c.root; });
    if (job == jobs.end()) job = jobs.insert(jobs.end(), InstallJob{c.root, {}, false});
    job->flavors.push_back(c.flavor);
  }
  return jobs;
}

bool is_zip_folder_name(const std::string& name) {
  // 37 is the shortest full name: 16 for the prefix, 19 for the date and time, one dash and one
  // digit. Testing the size first keeps the fixed indexes below inside the string.
  if (name.size() < 37 || name.compare(0, kZipPrefixLength, kZipPrefix) != 0) return false;
  static const char kForm[] = "dddd-dd-dd_dd-dd-dd";
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = name[kZipPrefixLength + i];
    // A 'd' in the form stands for one digit and other characters stand for themselves. Only the
    // shape is tested, so month 99 would pass.
    if (kForm[i] == 'd' ? !is_digit(c) : c != kForm[i]) return false;
  }
  if (name[35] != '-') return false;
  for (std::size_t i = 36; i < name.size(); ++i)
    if (!is_digit(name[i])) return false;
  return true;
}

// Returns how many folders were really removed; one that could not be removed is not counted. A
// missing temporary folder, or one that cannot be listed, gives 0.
int Kiv::remove_leftover_zip_folders() {
  if (env_.temp_dir.empty()) return 0;
  const auto names = env_.fs->list(env_.temp_dir);
  if (!names) return 0;
  int removed = 0;
  for (const std::string& name : *names) {
    if (!is_zip_folder_name(name)) continue;
    const std::string path = qv::join_path(env_.temp_dir, name);
    // Spares the folder of the current plan, whose payload run_install still needs. Both paths are
    // built with join_path from the same temp_dir, so comparing them as text is enough.
    if (path == unzip_dir_) continue;
    // A link named like a leftover counts as a folder here; remove_all takes
    // away the link itself and never what it points to.
    if (env_.fs->is_dir(path) && env_.fs->remove_all(path)) ++removed;
  }
  return removed;
}

void Kiv::discard_plan() {
  if (!unzip_dir_.empty()) {
    const std::string prefix = qv::join_path(env_.temp_dir, kZipPrefix);
    // Removes a tree only when its path starts with our own prefix inside the temporary folder, so
    // a wrong or empty value in unzip_dir_ can never make this delete some other folder.
    if (!env_.temp_dir.empty() && unzip_dir_.compare(0, prefix.size(), prefix) == 0) env_.fs->remove_all(unzip_dir_);
    unzip_dir_.clear();
  }
  plan_ = InstallPlan{};
}

// Discarding first replaces the whole plan_, so the zip and the words have to be set afterwards.
// The result has ready false, no version and no targets.
const InstallPlan& Kiv::refuse_plan(const std::string& zip, Words words) {
  discard_plan();
  plan_.zip = zip;
  plan_.words = std::move(words);
  return plan_;
}

// Must run again whenever overview_ or the plan's version changes, because the targets are copies
// made from both. The list is cleared first, so repeated calls do not add duplicates.
void Kiv::rebuild_plan_targets() {
  plan_.targets.clear();
  for (const FoundInstall& install : overview_.installs)
    for (const FoundFlavor& f : install.flavors)
      plan_.targets.push_back(InstallTarget{
          install.root, f.flavor, f.title, f.suite_text.headline, plan_action_words(f.suite, plan_.version),
          f.suite.state == 1 && qv::compare_versions(f.suite.version, plan_.version) == 0});
  // Relies on prepare_install putting the where_line sentence in as the first line. While the
  // lines are still empty there is nothing to replace.
  if (!plan_.words.lines.empty()) plan_.words.lines[0] = where_line(overview_, plan_.version);
}

const InstallPlan& Kiv::prepare_install(const std::string& zip) {
  // The earlier plan goes before anything is checked, so a refused zip never leaves the previous
  // one ready to install.
  discard_plan();
  plan_.zip = zip;
  if (env_.temp_dir.empty())
    return refuse_plan(zip,
                       {"The temporary folder could not be found, so the zip was not unpacked.", {kNothingInGame}});

  // A new folder of our own: made exclusively, so a name that is already
  // taken (a link planted there included) is passed over, never entered.
  std::string folder;
  for (int i = 0; i < kNameTries && folder.empty(); ++i) {
    // The count goes up on every try, so names differ even within the same clock reading: if "-5"
    // is taken, the next try ends in "-6".
    ++unzip_count_;
    const std::string path =
        qv::join_path(env_.temp_dir, kZipPrefix + env_.clock->now() + "-" + std::to_string(unzip_count_));
    if (env_.fs->make_dir_new(path)) folder = path;
  }
  if (folder.empty())
    return refuse_plan(zip, {"The zip could not be unpacked into the temporary folder.", {kNothingInGame}});
  // Set before unpacking, so that every refusal from here on removes the folder through
  // discard_plan, half-unpacked files included.
  unzip_dir_ = folder;

  // The release list is checked and the zip unpacked from one read of it, so
  // the bytes unpacked are the bytes that were checked.
  qv::UnzipOptions options;
  options.allowed_top = qv::suite_folder_names();
  // The limits are 256 MiB for the zip, 128 MiB for one file and 512 MiB for everything unpacked.
  options.max_zip_bytes = 268435456;
  options.max_file_bytes = 134217728;
  options.max_total_bytes = 536870912;
  options.max_entries = 20000;
  const std::string payload = qv::join_path(folder, "payload");
  const qv::ReleaseUnpack unpack = qv::check_and_unzip_release(*env_.fs, zip, payload, options, env_.release_key);
  const qv::ReleaseCheck& release = unpack.check;
  // Only Bad stops here. A list that cannot be confirmed goes on, and the plan then carries the
  // developer build sentence.
  if (release.kind == qv::ReleaseKind::Bad)
    return refuse_plan(zip, {"Dovrane Kiv will not install this zip.",
                             {release.message, "Download Dovrane Suite again from where you got it.", kNothingInGame}});
  if (unpack.unzip.code != qv::UnzipCode::Ok) return refuse_plan(zip, unzip_words(unpack.unzip));

  std::string version;
  // Every suite folder must be there with a readable .toc named after it. The first one sets the
  // version and the others must match it exactly, so parts at 1.3.9 and 1.3.8 are refused
  // together.
  for (const std::string& name : qv::suite_folder_names()) {
    const std::string dir = qv::join_path(payload, name);
    std::string toc;
    if (!env_.fs->is_dir(dir) || !env_.fs->read(qv::join_path(dir, name + ".toc"), toc))
      return refuse_plan(zip, {kNotComplete, {name + " is missing from it.", kNothingInGame}});
    const std::string v = qv::toc_version_of_text(toc);
    if (v.empty()) return refuse_plan(zip, {kNotComplete, {name + " has no version written in it.", kNothingInGame}});
    if (!plain_version(v))
      return refuse_plan(
          zip, {kNotComplete, {"The version written in " + name + " is not a plain version number.", kNothingInGame}});
    if (version.empty())
      version = v;
    else if (v != version)
      return refuse_plan(
          zip, {kNotComplete, {"Its parts are different versions (" + version + " and " + v + ").", kNothingInGame}});
    if (name == "Thandrel") {
      if (!qv::toc_marks_standin(toc) || qv::thandrel_code_inside(*env_.fs, dir))
        return refuse_plan(zip, {"This zip holds a full old Thandrel add-on, not the Dovrane Suite stand-in.",
                                 {"Dovrane Kiv does not install it.", kNothingInGame}});
    }
  }

  plan_.version = version;
  plan_.ready = true;
  refresh();
  plan_.words.headline = "This zip holds Dovrane Suite " + version + ".";

  // An unconfirmed list, or a confirmed one that names no version, is not compared. On a mismatch
  // refuse_plan also undoes the ready flag set above.
  if (release.kind == qv::ReleaseKind::Confirmed && !release.version.empty() && release.version != version)
    return refuse_plan(
        zip, {"Dovrane Kiv will not install this zip.",
              {"Its signed release list is for " + release.version + " but the add-ons inside are " + version + ".",
               kNothingInGame}});

  // Has to be the first line added, because rebuild_plan_targets overwrites lines[0].
  plan_.words.lines.push_back(where_line(overview_, version));
  plan_.release_kind = release.kind;
  plan_.release_text =
      release.kind == qv::ReleaseKind::Confirmed
          ? release.message
          : "Developer build: " + release.message + " Install it only if you got it from Dovrane Suite yourself.";
  plan_.words.lines.push_back(plan_.release_text);
  return plan_;
}

// Empty without a ready plan, so callers must not show the question then. A version with no target
// under this root is still named in the first sentence but gets no action line.
std::string Kiv::confirm_text(const std::string& root, const std::vector<qv::Flavor>& flavors) const {
  if (!plan_.ready) return std::string();
  std::vector<std::string> titles;
  for (qv::Flavor f : flavors) titles.push_back(flavor_title(f));
  std::string text = "Install Dovrane Suite " + plan_.version + " into " + and_list(titles) + "?\n\n";
  text += "Game folder: " + root + "\n";
  for (qv::Flavor f : flavors)
    for (const InstallTarget& t : plan_.targets)
      if (t.flavor == f && same_root(t.root, root)) text += std::string(flavor_title(f)) + ": " + t.action + "\n";
  text += "\nBefore anything changes, your add-on folders and settings are copied to:\n" + env_.backup_root + "\n\n";
  text +=
      "World of Warcraft must be closed. If any step fails, everything is put back as it was. Your saved "
      "data, your auction prices and your other add-ons are not changed.";
  return text;
}

}  // namespace kiv
