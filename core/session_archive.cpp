/*
 * Gathers death and session records out of saved variables files into two stored documents, adding
 * each record once however often its file is imported. An import locks and loads both documents,
 * reads the files one by one, finds the lists under the configured key paths, flattens them into
 * records and hands these to one Merger for each document. Records with an id are matched by it,
 * the others by how many equal copies there are. Only documents that changed are saved, still
 * under the locks. Loading and document_value mirror each other, and fields the code does not know
 * travel along in the extras.
 */
#include "core/session_archive.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/lua_writer.h"
#include "core/saved_vars_reader.h"

namespace qv {
namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kEntriesKey = "entries";

// One record found in a list, with the path of tables above it.
struct Found {
  Value record;
  // Empty for a record that lies directly in the list; part of the identity, so equal records in
  // different groups stay apart.
  std::string group;
};

// Lookup structures of one document, built on first use during an import so
// that every merge is a hash lookup instead of a walk over all entries.
struct DocIndex {
  // Each half is built only when a record of its sort arrives, so an import whose records all have
  // ids never makes canonical texts of the archive. Positions are kept, not pointers, because the
  // entries vector moves as it grows; entries are only added at its end during an import, so
  // positions hold.
  bool ids_built = false;
  // identity text + id -> position of the first entry with that id.
  std::unordered_map<std::string, std::size_t> by_id;
  bool keys_built = false;
  // entry key (identity text, "|", canonical record) -> entries without an
  // id that have it.
  std::unordered_map<std::string, std::size_t> no_id_count;
};

// The length in front keeps neighbours from running together: "ab", "c" gives "2:ab1:c" while "a",
// "bc" gives "1:a2:bc".
void append_length_prefixed(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out.append(s);
}

// Each part carries its length, so an id can be put right behind the result without a separator.
// An empty part still counts, as "0:".
std::string identity_text(const std::string& flavor, const std::string& account, const std::string& realm,
                          const std::string& character, const std::string& group) {
  std::string out;
  for (const std::string* s : {&flavor, &account, &realm, &character, &group}) append_length_prefixed(out, *s);
  return out;
}

std::string identity_text(const ArchiveEntry& e) {
  return identity_text(e.flavor, e.account, e.realm, e.character, e.group);
}

std::string key_text(const Value& key) {
  if (key.is_bool()) return key.as_bool() ? "true" : "false";
  if (key.is_number()) return lua_number_text(key.as_number());
  if (key.is_string()) return std::string(key.as_string());
  return std::string();
}

// Tells a record from a group: one value that is not a table makes it a record. An empty table is
// thus no record.
bool holds_plain_value(const Table& t) {
  for (const auto& e : t.entries()) {
    if (!e.value.is_table()) return true;
  }
  return false;
}

// The value at a dotted key path below root, or null when it does not resolve.
const Value* resolve(const Value& root, std::string_view path) {
  const Value* cur = &root;
  while (true) {
    std::size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    // An empty part, as in "", "a..b" or "a.", resolves to nothing.
    if (part.empty() || !cur->is_table()) return nullptr;
    cur = cur->as_table().find(part);
    if (!cur) return nullptr;
    // Must come before the cut: without a dot, dot + 1 wraps to 0, nothing would be removed and
    // the loop would look up the same part again.
    if (dot == std::string_view::npos) return cur;
    path.remove_prefix(dot + 1);
  }
}

// Takes tables with a plain value as records and walks into the others as groups, down to
// max_depth. With max_depth 1, { A = { { id = 1 } } } gives one record of group "A"; were it
// inside a further table B, it would be left out, as B is met at depth 1 and not entered. Entries
// that are not tables are skipped, and tables inside a record are not searched.
void collect(const Table& list, const std::string& path, int depth, int max_depth, std::vector<Found>& out) {
  for (const auto& e : list.entries()) {
    const Table* t = e.value.table_or_null();
    if (!t) continue;
    if (holds_plain_value(*t)) {
      out.push_back(Found{e.value, path});
    } else if (depth < max_depth) {
      std::string k = key_text(e.key);
      collect(*t, path.empty() ? k : path + "/" + k, depth + 1, max_depth, out);
    }
  }
}

// The record must be a table. The fallback key is tried only when "id" is absent: an id of another
// kind, such as a boolean, gives the empty text at once. An empty id sends the record down the
// path that counts equal copies.
std::string record_id(const Value& record, const std::string& fallback_key) {
  const Table& t = record.as_table();
  const Value* v = t.find("id");
  if (!v && !fallback_key.empty()) v = t.find(fallback_key);
  if (!v) return std::string();
  if (v->is_number()) return lua_number_text(v->as_number());
  if (v->is_string()) return std::string(v->as_string());
  return std::string();
}

// Writes a value so that equal content gives equal text, whatever order its keys have. Each kind
// has its own letter, numbers end in ";" and strings and pairs carry their length, so parts cannot
// be confused: { a = "b" } becomes "{9:s1:a=s1:b}".
void canonical_into(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Nil: out += 'n'; return;
    case Value::Kind::Boolean: out += v.as_bool() ? 't' : 'f'; return;
    case Value::Kind::Number:
      out += 'd';
      append_lua_number(out, v.as_number());
      out += ';';
      return;
    case Value::Kind::String:
      out += 's';
      append_length_prefixed(out, v.as_string());
      return;
    case Value::Kind::Table: {
      std::vector<std::string> pairs;
      pairs.reserve(v.as_table().size());
      for (const auto& e : v.as_table().entries()) {
        std::string p;
        canonical_into(e.key, p);
        p += '=';
        canonical_into(e.value, p);
        pairs.push_back(std::move(p));
      }
      // Without the sort, the same record saved with its keys in another order would count as a
      // new one.
      std::sort(pairs.begin(), pairs.end());
      out += '{';
      for (const auto& p : pairs) append_length_prefixed(out, p);
      out += '}';
      return;
    }
  }
}

// All keys must be numbers, so callers check plain_list first. The pointers lead into t, which
// must outlive the result and stay unchanged.
std::vector<const Table::Entry*> sorted_by_number_key(const Table& t) {
  std::vector<const Table::Entry*> out;
  out.reserve(t.size());
  for (const auto& e : t.entries()) out.push_back(&e);
  std::stable_sort(out.begin(), out.end(), [](const Table::Entry* a, const Table::Entry* b) {
    return a->key.as_number() < b->key.as_number();
  });
  return out;
}

// Gaps in the numbers are accepted, and so is an empty table.
bool plain_list(const Table& t) {
  for (const auto& e : t.entries()) {
    if (!e.key.is_number() || !e.value.is_table()) return false;
  }
  return true;
}

// Drops what was read so far, so no caller can take half a document for a whole one. The status
// makes import_files stop before it saves, which leaves the stored archive as it is.
ArchiveDocument failed(ArchiveDocument doc, std::string message) {
  doc.status = StoreStatus::unreadable;
  doc.message = std::move(message);
  doc.entries.clear();
  doc.entry_extras.clear();
  doc.extras.clear();
  return doc;
}

// Merges the records of one list (or the one current-session record) of one
// file into a document.
class Merger {
 public:
  // Holds references only: the document, index, stamp and result must outlive the merger. One
  // merger serves all files of an import, so later files are matched against what earlier ones
  // added.
  Merger(ArchiveDocument& doc, DocIndex& index, const std::string& stamp, ArchiveImportResult& result)
      : doc_(doc), index_(index), stamp_(stamp), result_(result) {}

  // Records without an id are matched by number of copies. If the document holds one copy and the
  // file three, the first is taken as the known one (0 >= 1 is false) and the other two are
  // appended; importing the file again then finds three and adds none. Real repeats within a file
  // survive this way, while repeated imports add nothing.
  void merge(const SavedVarsFile& file, const std::vector<Found>& records, const std::string& fallback_key) {
    // Entry key -> {entries the document had with it when first met, occurrences so far}.
    std::map<std::string, std::pair<std::size_t, std::size_t>> seen_here;
    const std::string flavor = flavor_dir_name(file.flavor);
    for (const Found& f : records) {
      ArchiveEntry cand;
      cand.kind = doc_.kind;
      cand.flavor = flavor;
      cand.account = file.account;
      cand.realm = file.realm;
      cand.character = file.character;
      cand.group = f.group;
      cand.record = f.record;
      cand.id = record_id(f.record, fallback_key);
      // Made before cand is moved into merge_with_id, which needs it for the lookup.
      std::string identity = identity_text(cand);
      if (!cand.id.empty()) {
        merge_with_id(std::move(cand), identity);
        continue;
      }
      build_keys();
      std::string key = identity + "|" + archive_canonical_text(cand.record);
      auto it = seen_here.find(key);
      if (it == seen_here.end()) {
        auto c = index_.no_id_count.find(key);
        it = seen_here.emplace(key, std::make_pair(c == index_.no_id_count.end() ? 0 : c->second, 0)).first;
      }
      std::size_t n = it->second.second++;
      if (n >= it->second.first) {
        // Counts the new copy for later calls too: a current session equal to one just added from
        // the session list, with the same identity, is not added twice.
        ++index_.no_id_count[key];
        append(std::move(cand));
      }
    }
  }

 private:
  void build_ids() {
    if (index_.ids_built) return;
    index_.ids_built = true;
    index_.by_id.reserve(doc_.entries.size());
    for (std::size_t i = 0; i < doc_.entries.size(); ++i) {
      const ArchiveEntry& e = doc_.entries[i];
      if (!e.id.empty()) index_.by_id.emplace(identity_text(e) + e.id, i);  // keeps the first
    }
  }

  void build_keys() {
    if (index_.keys_built) return;
    index_.keys_built = true;
    for (const ArchiveEntry& e : doc_.entries) {
      if (e.id.empty()) ++index_.no_id_count[identity_text(e) + "|" + archive_canonical_text(e.record)];
    }
  }

  // A known id with new content replaces the record and keeps the old one among the previous
  // copies, each content once. Going from A to B, back to A and to B again leaves previous at A,
  // B. The time of first sight stays, and last_seen moves only when the content changes.
  void merge_with_id(ArchiveEntry cand, const std::string& identity) {
    build_ids();
    std::string key = identity + cand.id;
    auto it = index_.by_id.find(key);
    if (it == index_.by_id.end()) {
      // The size before the append is the position the new entry will get, so this has to come
      // first.
      index_.by_id.emplace(std::move(key), doc_.entries.size());
      append(std::move(cand));
      return;
    }
    ArchiveEntry& old = doc_.entries[it->second];
    // Leaves the document clean, so an import that brings nothing new writes nothing.
    if (equal(old.record, cand.record)) return;
    bool known = false;
    for (const Value& p : old.previous) {
      if (equal(p, old.record)) {
        known = true;
        break;
      }
    }
    // Has to copy the old record before the next line overwrites it.
    if (!known) old.previous.push_back(old.record);
    old.record = std::move(cand.record);
    old.last_seen = stamp_;
    ++result_.updated;
    doc_.dirty = true;
  }

  void append(ArchiveEntry cand) {
    cand.first_seen = stamp_;
    cand.last_seen.clear();
    doc_.entries.push_back(std::move(cand));
    // entry_extras runs parallel to entries; without this empty element, document_value would pair
    // later entries with the wrong extras.
    doc_.entry_extras.emplace_back();
    (doc_.kind == ArchiveKind::Deaths ? result_.deaths_added : result_.sessions_added)++;
    doc_.dirty = true;
  }

  ArchiveDocument& doc_;
  DocIndex& index_;
  const std::string& stamp_;
  ArchiveImportResult& result_;
};

std::string left_alone(ArchiveKind kind) {
  return std::string("the Kiv's ") + SessionArchive::store_name(kind) + " file was left alone: ";
}

}  // namespace

std::string archive_canonical_text(const Value& v) {
  std::string out;
  canonical_into(v, out);
  return out;
}

// The same name serves loading, locking and saving. A changed name would make existing archives
// look missing.
const char* SessionArchive::store_name(ArchiveKind kind) {
  return kind == ArchiveKind::Deaths ? "archive-deaths" : "archive-sessions";
}

ArchiveDocument SessionArchive::load_document(ArchiveKind kind) const {
  ArchiveDocument doc;
  doc.kind = kind;
  StoreLoadResult r = store_->load(store_name(kind));
  doc.status = r.status;
  doc.message = r.message;
  // A missing document goes on and comes out empty, ready to be filled; other failures return with
  // the store's own status and message.
  if (r.status != StoreStatus::ok && r.status != StoreStatus::missing) return doc;
  const Table& top = r.value.as_table();

  if (const Value* version = top.find(kVersionKey)) {
    // A document without a version is accepted. A higher one is refused because document_value
    // writes version 1 and would mark newer content as old.
    if (!version->is_number() || version->as_number() > 1) {
      return failed(std::move(doc), "the archive was written by a newer Dovrane Kiv");
    }
  }
  const Value* entries = nullptr;
  for (const auto& e : top.entries()) {
    if (e.key.is_string() && e.key.as_string() == kEntriesKey) {
      entries = &e.value;
    } else {
      // Takes in "version" and "kind" as well; document_value sets those two anew over the extras.
      doc.extras.push_back(e);
    }
  }
  if (!entries) return doc;
  if (!entries->is_table()) return failed(std::move(doc), "the archive's entries are not a list");
  if (!plain_list(entries->as_table())) return failed(std::move(doc), "the archive's entries are not a plain list");

  // The order of the number keys becomes the order of the entries, and saving numbers them afresh:
  // keys 1, 3, 7 come back as 1, 2, 3.
  auto sorted = sorted_by_number_key(entries->as_table());
  doc.entries.reserve(sorted.size());
  doc.entry_extras.reserve(sorted.size());
  for (const Table::Entry* pair : sorted) {
    const Table& t = pair->value.as_table();
    const Value* record = t.find("record");
    // One bad entry fails the whole document: skipping it would lose it for good at the next save.
    if (!record || !record->is_table()) return failed(std::move(doc), "an archive entry has no record");
    ArchiveEntry e;
    e.kind = kind;
    e.flavor = string_field(pair->value, "flavor");
    e.account = string_field(pair->value, "account");
    e.realm = string_field(pair->value, "realm");
    e.character = string_field(pair->value, "character");
    e.group = string_field(pair->value, "group");
    e.id = string_field(pair->value, "id");
    e.first_seen = string_field(pair->value, "firstSeen");
    e.last_seen = string_field(pair->value, "lastSeen");
    e.record = *record;
    if (const Value* prev = t.find("previous")) {
      if (!prev->is_table()) return failed(std::move(doc), "an archive entry's earlier copies are not a list");
      if (!plain_list(prev->as_table())) {
        return failed(std::move(doc), "an archive entry's earlier copies are not a plain list");
      }
      for (const Table::Entry* p : sorted_by_number_key(prev->as_table())) e.previous.push_back(p->value);
    }
    doc.entries.push_back(std::move(e));
    // Copies all fields of the entry, known ones too; document_value writes the known ones over
    // this copy, so unknown fields survive a round trip.
    doc.entry_extras.emplace_back(t.entries().begin(), t.entries().end());
  }
  return doc;
}

// Lays the known fields over the kept extras, at the top and in each entry, so the entry's own
// values win where both have a key.
Value SessionArchive::document_value(const ArchiveDocument& doc) {
  Table top = Table::from_entries(std::vector<Table::Entry>(doc.extras));
  top.set(Value(kVersionKey), Value(1));
  top.set(Value(std::string_view("kind")), Value(doc.kind == ArchiveKind::Deaths ? "deaths" : "sessions"));

  std::vector<Table::Entry> list;
  list.reserve(doc.entries.size());
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    const ArchiveEntry& e = doc.entries[i];
    Table t =
        i < doc.entry_extras.size() ? Table::from_entries(std::vector<Table::Entry>(doc.entry_extras[i])) : Table();
    const std::pair<const char*, const std::string*> texts[] = {
        {"flavor", &e.flavor}, {"account", &e.account}, {"realm", &e.realm},          {"character", &e.character},
        {"group", &e.group},   {"id", &e.id},           {"firstSeen", &e.first_seen}, {"lastSeen", &e.last_seen},
    };
    for (const auto& [key, text] : texts) {
      // An empty text sets nothing: the field stays absent, or as the kept extras have it.
      if (!text->empty()) t.set(Value(key), Value(*text));
    }
    t.set(Value("record"), e.record);
    if (!e.previous.empty()) {
      std::vector<Table::Entry> prev;
      prev.reserve(e.previous.size());
      // Lua lists count from 1, hence k + 1.
      for (std::size_t k = 0; k < e.previous.size(); ++k) prev.push_back(Table::Entry{Value(k + 1), e.previous[k]});
      t.set(Value("previous"), table_value(Table::from_entries(std::move(prev))));
    }
    list.push_back(Table::Entry{Value(i + 1), table_value(std::move(t))});
  }
  top.set(Value(kEntriesKey), table_value(Table::from_entries(std::move(list))));
  return table_value(std::move(top));
}

// A missing archive and an unreadable one both give an empty list; only the status tells them
// apart.
std::vector<ArchiveEntry> SessionArchive::entries(ArchiveKind kind, StoreStatus* status) const {
  ArchiveDocument doc = load_document(kind);
  if (status) *status = doc.status;
  if (doc.status != StoreStatus::ok) return {};
  return std::move(doc.entries);
}

ArchiveImportResult SessionArchive::import_file(const SavedVarsFile& file) const {
  return import_files(std::vector<SavedVarsFile>{file});
}

const char* archive_import_status_name(ArchiveImportStatus status) {
  switch (status) {
    case ArchiveImportStatus::Ok: return "ok";
    case ArchiveImportStatus::NotOurFile: return "not-our-file";
    case ArchiveImportStatus::NotLoaded: return "not-loaded";
    case ArchiveImportStatus::NotSaved: return "not-saved";
  }
  return "unknown";
}

ArchiveImportResult SessionArchive::import_flavor(const WowFlavor& flavor) const {
  return import_files(list_saved_vars(*store_->fs(), flavor));
}

ArchiveImportResult SessionArchive::import_files(const std::vector<SavedVarsFile>& files) const {
  ArchiveImportResult result;
  // All files are checked before a lock is taken or anything is read, so one wrong file refuses
  // the whole import.
  for (const SavedVarsFile& f : files) {
    if (!f.valid()) {
      result.status = ArchiveImportStatus::NotOurFile;
      result.message = "not a Dovrane Suite or Thandrel SavedVariables file";
      return result;
    }
  }
  // Both documents stay locked from their reading to their saving, so an
  // import in another process waits and then merges into what this one saved.
  const FileLock deaths_lock = store_->lock(store_name(ArchiveKind::Deaths));
  // Each import takes the deaths lock first. With a differing order, two imports could each hold
  // one lock and wait for the other.
  const FileLock sessions_lock = store_->lock(store_name(ArchiveKind::Sessions));
  ArchiveDocument docs[2] = {load_document(ArchiveKind::Deaths), load_document(ArchiveKind::Sessions)};
  // One document that cannot be loaded stops the import for both, before any file is read.
  for (const ArchiveDocument& d : docs) {
    if (d.status != StoreStatus::ok && d.status != StoreStatus::missing) {
      result.status = ArchiveImportStatus::NotLoaded;
      result.message = left_alone(d.kind) + d.message;
      return result;
    }
  }
  DocIndex index[2];

  SavedVarsReader reader;
  reader.fs = store_->fs();
  reader.max_bytes = 33554432;
  reader.tries = 5;
  reader.limits = store_parse_limits();
  // Taken once, so everything this import adds or updates bears the same time.
  const std::string stamp = clock_->now();

  Merger deaths(docs[0], index[0], stamp, result);
  Merger sessions(docs[1], index[1], stamp, result);
  for (const SavedVarsFile& file : files) {
    if (file.old_name) continue;
    const std::string path = file.path();
    ReadResult read = reader.read(path);
    // A file that is not there is passed over in silence. Other read failures are noted and the
    // loop goes on, so a status of Ok can come with entries in problems.
    if (read.status == ReadStatus::missing) continue;
    if (read.status != ReadStatus::ok) {
      result.problems.push_back(path + ": " + read.message);
      continue;
    }
    ++result.files_read;
    result.files.push_back(path);
    const Value* table = read.table(allowed_tables(file).front());
    if (!table || !table->is_table()) continue;

    // The keys are tried in order and the first that leads to a table ends the search, even when
    // no records are found in it.
    for (const std::string& key : keys_.death_keys) {
      const Value* list = resolve(*table, key);
      if (!list || !list->is_table()) continue;
      std::vector<Found> found;
      collect(list->as_table(), std::string(), 0, keys_.max_depth, found);
      // Counts every record in the file, archived before or not; deaths_added counts only the new
      // ones.
      result.deaths_found += static_cast<int>(found.size());
      deaths.merge(file, found, std::string());
      break;
    }
    for (const std::string& key : keys_.session_keys) {
      const Value* list = resolve(*table, key);
      if (!list || !list->is_table()) continue;
      std::vector<Found> found;
      collect(list->as_table(), std::string(), 0, keys_.max_depth, found);
      result.sessions_found += static_cast<int>(found.size());
      sessions.merge(file, found, std::string());
      break;
    }
    for (const std::string& key : keys_.current_session_keys) {
      const Value* current = resolve(*table, key);
      // Here the table itself is the record, so one without a plain value is passed over and the
      // next key tried. It has no group, and only here may the fallback key supply the id.
      if (!current || !current->is_table() || !holds_plain_value(current->as_table())) continue;
      ++result.sessions_found;
      sessions.merge(file, {Found{*current, std::string()}}, keys_.id_fallback_key);
      break;
    }
  }

  // Deaths are saved before sessions. If the second save fails, the first stays saved; a later
  // import recognises those records and adds only what is lacking.
  for (const ArchiveDocument& d : docs) {
    if (!d.dirty) continue;
    StoreSaveResult saved = store_->save(store_name(d.kind), document_value(d), d.status == StoreStatus::missing);
    if (saved.status != StoreStatus::ok) {
      result.status = ArchiveImportStatus::NotSaved;
      result.message = std::string("the Kiv's ") + store_name(d.kind) + " file could not be saved: " + saved.message;
      return result;
    }
  }
  result.status = ArchiveImportStatus::Ok;
  result.message = "done";
  return result;
}

}  // namespace qv
