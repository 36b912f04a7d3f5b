/*
 * Loads and saves named documents as Lua text files in one folder, refusing a bad name or folder
 * before it touches the disk. A load sorts what it finds into ok, missing or unreadable, and a
 * save runs that same load first, so that a file it cannot understand is kept. The new text is
 * parsed back and compared in memory, put in place as a whole, then read again from disk. Saving
 * takes no lock itself: a caller that loads, changes and saves must hold the document's lock
 * throughout.
 */
#include "core/kiv_store.h"

#include <limits>

#include "core/lua_writer.h"

namespace qv {
namespace {

// Part of the file format: load compares the assignment's name with this, so changing it would
// make documents already on disk unreadable.
constexpr std::string_view kDataName = "DovraneKivData";
constexpr std::string_view kNotAStore = "not a Dovrane Kiv data file";
constexpr std::string_view kNotAbsolute = "the Dovrane Kiv data folder must be an absolute path";

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expects part in lower case. The words match anywhere inside it, so "_classic_era_" counts, while
// "_backup_" and a plain "retail" do not.
bool game_version_folder_like(const std::string& part) {
  if (part.size() < 3 || part.front() != '_' || part.back() != '_') return false;
  static const char* const kWords[] = {"classic", "era", "forever", "retail", "ptr", "beta", "anniversary"};
  for (const char* w : kWords) {
    if (part.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Used both to load and to check a save. Lowering a cap would make documents already past it
// unreadable, and save would then refuse to replace them.
ParseLimits store_parse_limits() {
  ParseLimits l;
  l.max_values = 2000000;
  l.max_string_bytes = 1048576;
  l.max_table_entries = 1000000;
  return l;
}

// With no dots or separators allowed, a name such as "../x" cannot lead path_of out of the data
// folder.
bool valid_store_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool KivStore::data_dir_absolute() const {
  const std::string& p = data_dir_;
  if (p.empty()) return false;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  // A separator must follow the colon: "C:\data" passes, but "C:data" is relative to the drive's
  // current folder and does not.
  bool drive =
      p.size() >= 3 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':' && is_sep(p[2]);
  return is_sep(p[0]) || drive;
}

// A bad name takes precedence: the message about the absolute path is given only when the name
// itself is valid.
std::string KivStore::refusal(std::string_view name) const {
  if (valid_store_name(name) && !data_dir_absolute()) return std::string(kNotAbsolute);
  return std::string(kNotAStore);
}

bool KivStore::data_dir_allowed() const {
  const std::string& p = data_dir_;
  if (!data_dir_absolute()) return false;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };

  std::string previous;
  bool first = true;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && is_sep(p[i])) ++i;
    std::size_t start = i;
    while (i < p.size() && !is_sep(p[i])) ++i;
    if (start == i) break;
    std::string part = lower_ascii(std::string_view(p).substr(start, i - start));
    // A ".." would defeat the test of neighbouring parts below: in "/g/Interface/x/../AddOns" the
    // part before "addons" is "..", not "interface".
    if (part == "." || part == "..") return false;
    if (game_version_folder_like(part)) return false;
    if (part == "wtf" || part == "world of warcraft") return false;
    if (part == "addons" && !first && previous == "interface") return false;
    previous = std::move(part);
    first = false;
  }
  return true;
}

std::string KivStore::path_of(std::string_view name) const {
  std::string file(name);
  file += ".lua";
  return join_path(data_dir_, file);
}

StoreLoadResult KivStore::load(std::string_view name) const {
  StoreLoadResult r;
  r.status = StoreStatus::missing;
  r.value = table_value(Table());
  if (!valid_store_name(name) || !data_dir_allowed()) {
    r.status = StoreStatus::not_a_store;
    r.message = refusal(name);
    return r;
  }
  const std::string path = path_of(name);
  if (fs_->exists(path)) {
    std::string text;
    // The size is tested again after the read, so the cap holds whatever read_limited leaves in
    // text.
    if (!fs_->is_file(path) || !fs_->read_limited(path, text, kStoreMaxBytes) || text.size() > kStoreMaxBytes) {
      r.status = StoreStatus::unreadable;
      r.message = "the file could not be read";
      return r;
    }
    ParseOutcome parsed = parse_saved_variables(text, store_parse_limits());
    if (!parsed.file) {
      r.status = StoreStatus::unreadable;
      r.message = "the file is not plain data: " + parsed.error->message;
      return r;
    }
    auto& as = parsed.file->assignments;
    // A second assignment makes the file unreadable rather than being ignored, since save writes
    // back only one and would lose the other.
    if (as.size() != 1 || as[0].name != kDataName || !as[0].value.is_table()) {
      r.status = StoreStatus::unreadable;
      r.message = "the file does not hold exactly one DovraneKivData table";
      return r;
    }
    r.status = StoreStatus::ok;
    r.value = std::move(as[0].value);
    return r;
  }
  if (!fs_->exists(data_dir_)) return r;
  const std::string file_name = std::string(name) + ".lua";
  auto names = fs_->list(data_dir_);
  bool there = false;
  if (names) {
    for (const auto& n : *names) {
      if (n == file_name) {
        there = true;
        break;
      }
    }
  }
  // "Missing" would let save create the file, so it is reported only when the folder could be
  // listed and the name is not in it. A failed listing, or a listed file that exists() denied,
  // counts as unreadable.
  if (!names || there) {
    r.status = StoreStatus::unreadable;
    r.message = "the file is there but could not be opened";
  }
  return r;
}

StoreSaveResult KivStore::save(std::string_view name, const Value& value, bool only_if_new) const {
  auto fail = [](StoreStatus s, std::string m) { return StoreSaveResult{s, std::move(m)}; };
  if (!valid_store_name(name) || !data_dir_allowed()) return fail(StoreStatus::not_a_store, refusal(name));
  if (!value.is_table()) return fail(StoreStatus::not_a_store, "a store holds one table");

  // Only the status and message of the old document are used; its value is not merged into the new
  // one.
  StoreLoadResult old = load(name);
  if (old.status == StoreStatus::unreadable) {
    return fail(StoreStatus::unreadable, "the file on disk was left alone: " + old.message);
  }
  if (old.status == StoreStatus::not_a_store) return fail(StoreStatus::not_a_store, old.message);
  if (only_if_new && old.status != StoreStatus::missing) {
    return fail(StoreStatus::unreadable, "a file appeared that was not there a moment ago; it was left alone");
  }

  std::string text = serialize_assignment(kDataName, value);
  text.push_back('\n');
  // A document that load would refuse is never written: the archive and the
  // other owners only ever grow their documents, and a file past the caps
  // would stop every later load (and so every later save) of it.
  if (text.size() > kStoreMaxBytes) {
    return fail(StoreStatus::write_failed, "the data is bigger than the " + std::to_string(kStoreMaxBytes) +
                                               " bytes a Dovrane Kiv data file may hold; nothing was written");
  }
  // Parsing the text just as load will catches both a passed cap and a value the text form cannot
  // carry, while the old file is still untouched.
  ParseOutcome again = parse_saved_variables(text, store_parse_limits());
  if (!again.file) {
    // Tell a document that outgrew the reader's caps from one that cannot be
    // written as text at all.
    ParseLimits unlimited;
    unlimited.max_values = std::numeric_limits<std::uint64_t>::max();
    unlimited.max_string_bytes = std::numeric_limits<std::uint64_t>::max();
    unlimited.max_table_entries = std::numeric_limits<std::uint64_t>::max();
    ParseOutcome loose = parse_saved_variables(text, unlimited);
    // Depth is not among the three caps raised above, so it is told by the parser's message; this
    // wording must stay equal to the parser's.
    bool too_deep = again.error->message == "tables are nested too deep";
    if (too_deep ||
        (loose.file && loose.file->assignments.size() == 1 && equal(loose.file->assignments[0].value, value))) {
      return fail(StoreStatus::write_failed, "the data passes the limits of a Dovrane Kiv data file (" +
                                                 again.error->message + "); nothing was written");
    }
    return fail(StoreStatus::write_failed, "the data could not be written as plain text");
  }
  if (again.file->assignments.size() != 1 || !equal(again.file->assignments[0].value, value)) {
    return fail(StoreStatus::write_failed, "the data could not be written as plain text");
  }

  // Made only after the checks on the data, so a refused document leaves no new folder behind.
  if (!fs_->make_dirs(data_dir_))
    return fail(StoreStatus::write_failed, "the Dovrane Kiv data folder could not be made");

  const std::string path = path_of(name);
  ReplaceFailure failed = ReplaceFailure::None;
  // Every failure here gives write_failed, but after NotConfirmed the new file is already in
  // place; only the message tells the caller which document is now on disk.
  if (!replace_file_durable(*fs_, path, text, &failed)) {
    if (failed == ReplaceFailure::NotConfirmed)
      return fail(StoreStatus::write_failed,
                  "the new file is in place but the disk did not confirm it; a power cut may bring back the old one");
    return fail(StoreStatus::write_failed, failed == ReplaceFailure::NotMoved
                                               ? "the new file could not be moved into place; the old one is untouched"
                                               : "the new file could not be written; the old one is untouched");
  }

  std::string back;
  // This failure comes after the replacement, so the old document is not restored.
  if (!fs_->read(path, back) || back != text) {
    return fail(StoreStatus::write_failed, "the new file is in place but did not read back the same");
  }
  return StoreSaveResult{StoreStatus::ok, "saved"};
}

FileLock KivStore::lock(std::string_view name) const {
  if (!valid_store_name(name) || !data_dir_allowed() || !fs_->make_dirs(data_dir_)) return FileLock(std::string());
  // The lock has a file of its own because save moves a new file over the document, and a flock on
  // the document would stay with the replaced one. The leading dot keeps it apart from documents,
  // whose names cannot hold one.
  return FileLock(join_path(data_dir_, std::string(".").append(name).append(".lua.lock")));
}

}  // namespace qv
