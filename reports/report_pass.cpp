/*
 * Carries out one reporting pass: report and error records found in the add-on's saved files are
 * queued, posted in JSON batches, and their outcome is stored and written back as marks. Control
 * runs from ReportSender::run through work_file, which queues, sends and then marks one file, to
 * finish_pass. A ReportRun goes along and carries the send state, the ticket book, the flags and
 * the counters. Outcomes are stored before a saved file is marked, so an interrupted pass can
 * finish its marks later. The stop flag ends posting but still allows marks, while save_failed
 * ends both. Without a poster the pass only counts.
 */
#include "reports/report_pass.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/endpoints.h"
#include "core/flavor.h"
#include "core/json.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"
#include "core/utf8.h"
#include "plans/plan_file.h"

namespace qv {

namespace {

constexpr double kErrorAgain = 86400;        // a grown error record is sent again after a day
constexpr double kErrorMarkKeep = 34560000;  // error marks are forgotten after 400 days

// This has to stay an array and not become a pointer: batch_body_size takes its length with sizeof
// and subtracts the closing zero byte.
constexpr char kBodyHead[] = "{\"schema\":1,\"sender\":\"dovrane-kiv/0.9.0\",\"items\":[";
constexpr char kBodyTail[] = "]}";

bool flag_true(const Table& t, const char* key) {
  const Value* v = t.find(key);
  return v && v->is_bool() && v->as_bool();
}

// Not the opposite of flag_true: both return false for a missing key or a value that is not a
// boolean. A settings table without "send" therefore does not turn sending off.
bool flag_false(const Table& t, const char* key) {
  const Value* v = t.find(key);
  return v && v->is_bool() && !v->as_bool();
}

// The record's "id" when it is a non-empty string, else empty.
std::string record_id(const Table& t) {
  const Value* v = t.find("id");
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::string key_text(const Value& key) {
  if (key.is_string()) return std::string(key.as_string());
  if (key.is_number()) return json_number_text(key.as_number());
  if (key.is_bool()) return key.as_bool() ? "true" : "false";
  return std::string();
}

// Scans left to right and never looks at the inserted text again, so an account name that occurs
// inside "<account>" cannot loop. The searched text must not be empty, because an empty match
// would not move the position forward; mask_account sees to that.
std::string replace_all(const std::string& s, std::string_view what) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = s.find(what, at);
    if (hit == std::string::npos) break;
    out.append(s, at, hit - at);
    out += "<account>";
    at = hit + what.size();
  }
  // The position is still 0 only when nothing matched, since a hit moves it past at least one
  // byte.
  if (at == 0) return s;
  out.append(s, at, std::string::npos);
  return out;
}

// Walks nested tables and masks keys as well as values, because an account name can be a key too.
// Numbers and booleans come back unchanged.
Value mask_value(const Value& v, std::string_view account) {
  if (v.is_string()) {
    if (v.as_string().find(account) == std::string::npos) return v;
    return Value(replace_all(std::string(v.as_string()), account));
  }
  if (v.is_table()) {
    Table t;
    t.reserve(v.as_table().size());
    for (const auto& e : v.as_table().entries()) t.set(mask_value(e.key, account), mask_value(e.value, account));
    return table_value(std::move(t));
  }
  return v;
}

// One saved file that holds the named table.
struct KeptFile {
  // Points into the file list given to ReportSender::run, so that list must outlive the pass.
  const SavedVarsFile* file;
  std::string table_name;
  ReadResult read;
  // Stays null until run fills it in. Setting it earlier would be wrong, because the elements
  // still move while the vector grows.
  const Value* table = nullptr;
};

std::string plural_items(std::size_t n) { return std::to_string(n) + " item(s)."; }

// Tells a refusal of the content, which is final for a report, from a passing failure. A 400
// without the quoted word "rejected" in its body is not a refusal; it stops the pass and the items
// stay queued for a later one.
bool rejected_answer(const PostResult& r) {
  return r.status == 413 || (r.status == 400 && r.body.find("\"rejected\"") != std::string::npos);
}

bool status_2xx(int s) { return s >= 200 && s <= 299; }

}  // namespace

// Works as an allow list for the top level only: a nested table under an allowed key is copied
// whole, which is why report_payload trims "player" again. A record that is not a table gives an
// empty table.
Value pick_fields(const Value& record, const std::vector<std::string>& keys) {
  Table out;
  if (const Table* t = record.table_or_null()) {
    for (const std::string& k : keys)
      if (const Value* v = t->find(k)) out.set(Value(k), *v);
  }
  return table_value(std::move(out));
}

Value mask_account(const Value& value, std::string_view account) {
  // A name of one or two bytes would match inside ordinary words and garble the report. The check
  // also keeps an empty name away from replace_all.
  if (account.size() <= 2) return value;
  return mask_value(value, account);
}

// Works on whole UTF-8 characters instead of bytes, so the length limit cannot cut a character in
// half. Bytes that start no valid sequence are skipped one at a time.
std::string clean_credit(std::string_view text) {
  std::vector<std::string_view> chars;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) {
      ++i;
      continue;
    }
    const std::uint32_t cp = utf8_code_point(text, i, len);
    // Besides control characters, this drops the Unicode direction marks, embeddings, overrides
    // and isolates, which could reorder the text shown around the credit.
    const bool dropped = cp <= 0x1F || cp == 0x7F || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                         (cp >= 0x2066 && cp <= 0x2069);
    if (!dropped) chars.push_back(text.substr(i, len));
    i += len;
  }
  const auto blank = [](std::string_view c) { return c == " " || c == "\t"; };
  std::size_t first = 0, last = chars.size();
  while (first < last && blank(chars[first])) ++first;
  while (last > first && blank(chars[last - 1])) --last;
  // The limit counts characters from the first one that is not blank. The cut can land just after
  // a space, so the end is trimmed again: 39 letters, a space and more text give 40 characters,
  // then 39.
  last = std::min(last, first + 40);
  while (last > first && blank(chars[last - 1])) --last;
  std::string out;
  for (std::size_t k = first; k < last; ++k) out.append(chars[k]);
  return out;
}

// Must agree with batch_body byte for byte, since batch_and_send measures its limit with it. The
// head is 50 bytes and the tail 2, so items of 100 and 200 bytes give 52 + 300 + 1 comma = 353.
std::size_t batch_body_size(const std::vector<ReportItem>& items) {
  std::size_t n = sizeof(kBodyHead) - 1 + sizeof(kBodyTail) - 1;
  for (const ReportItem& it : items) n += it.json.size();
  if (!items.empty()) n += items.size() - 1;
  return n;
}

std::string batch_body(const std::vector<ReportItem>& items) {
  std::string out;
  out.reserve(batch_body_size(items));
  out += kBodyHead;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i].json;
  }
  out += kBodyTail;
  return out;
}

// Each post overwrites the status and error text, so the pass ends up with those of its last post,
// which finish_pass copies into the send state. The poster must not be null; sending_allowed
// guarantees that on the way here.
PostResult post_batch(ReportRun& run, const std::vector<ReportItem>& batch) {
  PostResult r = run.poster->post_json(run.config.endpoint, run.config.ingest_key, batch_body(batch));
  run.pass.last_status = r.status;
  run.pass.last_error = r.error;
  return r;
}

// On failure state_changed stays set and save_failed stops all further posting, because what the
// server takes could no longer be remembered.
bool save_send_state(ReportRun& run) {
  const StoreSaveResult r = run.sender.store().save(kReportSendsDoc, state_to_value(run.state), run.state_only_if_new);
  if (r.status != StoreStatus::ok) {
    run.save_failed = true;
    run.pass.lines.push_back("Dovrane Kiv could not save its list of sent reports: " + r.message);
    return false;
  }
  // The document exists after the first successful save, so later saves in this pass must be
  // allowed to replace it.
  run.state_only_if_new = false;
  run.state_changed = false;
  return true;
}

// Must run before the batch is settled: if the book cannot be saved, the reports stay unsettled
// and are queued again in a later pass. Returns false only for a failed save; an answer without
// tickets is fine.
bool take_ticket_numbers(ReportRun& run, const std::vector<ReportItem>& batch, const PostResult& answer) {
  std::vector<std::string> ids;
  for (const ReportItem& it : batch)
    if (it.is_report) ids.push_back(it.key);
  const std::map<std::string, std::string> names = tickets_from_answer(answer.body, ids);
  if (names.empty()) return true;
  std::vector<TicketNote> notes;
  // Changes go into a copy that replaces run.book only after the save, so the book in memory never
  // gets ahead of the stored one.
  TicketBook book = run.book;
  for (const ReportItem& it : batch) {
    if (!it.is_report) continue;
    const auto hit = names.find(it.key);
    // A report that already has a ticket keeps it, so a repeated answer neither resets its status
    // to "new" nor produces a second note.
    if (hit == names.end() || book.tickets.count(it.key) != 0) continue;
    TicketRecord r;
    r.ticket = hit->second;
    ticket_name_valid(r.ticket, &r.number);
    r.status = "new";
    r.install = it.install;
    r.flavor = it.flavor_word;
    r.at = run.now;
    book.tickets[it.key] = r;
    TicketNote note;
    note.ticket = r.ticket;
    note.status = "new";
    note.is_new = true;
    notes.push_back(std::move(note));
    if (install_id_valid(it.install)) {
      // Times are in seconds, so this asks for a poll a minute from now. The polls_at time is only
      // started when the install has none.
      book.polls_soon[it.install] = run.now + 60;
      if (book.polls_at.count(it.install) == 0) book.polls_at[it.install] = run.now;
    }
  }
  if (notes.empty()) return true;
  std::string message;
  if (!save_ticket_book(run.sender.store(), book, run.book_only_if_new, &message)) {
    run.save_failed = true;
    run.pass.lines.push_back("Dovrane Kiv could not save the ticket numbers: " + message);
    return false;
  }
  run.book = std::move(book);
  run.book_only_if_new = false;
  for (TicketNote& n : notes) run.pass.notes.push_back(std::move(n));
  return true;
}

namespace {

// What one file contributes to the pass.
struct FileWork {
  const KeptFile* kept;
  bool current;  // the current add-on's file
  std::string install;
  std::vector<ReportItem> queue;
};

// An item the server took or refused: either way it is not sent again.
enum class ItemEnd { Taken, Refused };

// Moves one item's outcome into the send state and the counters, in memory only; the caller has to
// save. A refused report is final, but an error gets the same mark whether taken or refused, so it
// can become due again once its count has grown.
void settle_item(ReportRun& run, const FileWork& fw, const ReportItem& it, ItemEnd end) {
  const bool taken = end == ItemEnd::Taken;
  if (taken) {
    double& at = run.state.sent_at[fw.install];
    // Keeps the later time, so a computer clock that was set back does not move the install's last
    // send backwards.
    at = std::max(at, run.now);
  }
  if (it.is_report) {
    (taken ? run.state.sent : run.state.refused)[it.key] = run.now;
    if (taken) run.pass.reports_sent_now += 1;
    run.pass.waiting -= 1;
    (taken ? run.pass.sent : run.pass.refused) += 1;
    // Only the current add-on's files are ever marked, so reports from an old one are not counted
    // as waiting for a mark.
    if (fw.current) run.pass.to_mark += 1;
  } else {
    run.state.errors[it.key] = ErrorMark{it.count, run.now};
    run.pass.errors_waiting -= 1;
  }
  (taken ? run.pass.sent_now : run.pass.refused_now) += 1;
  run.state_changed = true;
}

// Settles a batch by the server's answer. A refusal does not say which item caused it, so a larger
// batch is posted again item by item: with three items and a bad second one, that makes four
// posts, two items taken and one refused. Any other answer stops the pass and leaves the items
// unsettled.
void send_batch(ReportRun& run, const FileWork& fw, const std::vector<ReportItem>& batch) {
  const PostResult r = post_batch(run, batch);
  if (status_2xx(r.status)) {
    if (!take_ticket_numbers(run, batch, r)) {
      run.stop = true;
      return;
    }
    for (const ReportItem& it : batch) settle_item(run, fw, it, ItemEnd::Taken);
    run.pass.lines.push_back("The report server took " + plural_items(batch.size()));
  } else if (rejected_answer(r)) {
    if (batch.size() == 1) {
      settle_item(run, fw, batch[0], ItemEnd::Refused);
      run.pass.lines.push_back("The report server refused 1 item (" + std::to_string(r.status) +
                               "); it is not sent again.");
      return;
    }
    for (const ReportItem& it : batch) {
      const std::vector<ReportItem> one{it};
      const PostResult single = post_batch(run, one);
      if (status_2xx(single.status)) {
        if (!take_ticket_numbers(run, one, single)) {
          run.stop = true;
          return;
        }
        settle_item(run, fw, it, ItemEnd::Taken);
      } else if (rejected_answer(single)) {
        settle_item(run, fw, it, ItemEnd::Refused);
      } else {
        // Items settled earlier in this loop keep their outcome, which batch_and_send saves after
        // the return; this one and the rest wait for a later pass.
        run.stop = true;
        return;
      }
    }
  } else if (r.status != 0) {
    run.pass.lines.push_back("The report server answered " + std::to_string(r.status) +
                             "; Dovrane Kiv tries again later.");
    run.stop = true;
  } else {
    // Status 0 means there was no HTTP answer, so the poster's error text is shown instead of a
    // number.
    run.pass.lines.push_back("The report server could not be reached (" + r.error +
                             "); Dovrane Kiv tries again later.");
    run.stop = true;
  }
}

// Fills batches in queue order and closes one when the next item would break the item or byte
// limit. All batches are built before the first post.
void batch_and_send(ReportRun& run, const FileWork& fw) {
  std::vector<std::vector<ReportItem>> batches;
  std::vector<ReportItem> open;
  std::size_t open_size = batch_body_size({});
  for (const ReportItem& it : fw.queue) {
    // An item over the size limit is settled as refused without a post; otherwise it would return
    // to the queue in every pass.
    if (it.json.size() > kReportItemMaxBytes) {
      settle_item(run, fw, it, ItemEnd::Refused);
      continue;
    }
    // The extra byte is the comma: an empty body of 52 grows to 152 with a 100-byte item and to
    // 353 with a 200-byte item after it.
    const std::size_t with = open_size + it.json.size() + (open.empty() ? 0 : 1);
    // An empty batch takes its first item without looking at the batch limits, so every item finds
    // a place and no empty batch is closed.
    if (open.empty() || (open.size() < kReportBatchMaxItems && with <= kReportBatchMaxBytes)) {
      open.push_back(it);
      open_size = with;
    } else {
      batches.push_back(std::move(open));
      open = {it};
      open_size = batch_body_size(open);
    }
  }
  if (!open.empty()) batches.push_back(std::move(open));
  // Stores the refusals made above before any network traffic.
  if (run.state_changed && !save_send_state(run)) return;
  for (const auto& batch : batches) {
    if (run.stop || run.save_failed) break;
    send_batch(run, fw, batch);
    // Saving after each batch means an interruption loses the outcome of one batch at most. This
    // also runs when send_batch stopped halfway, as some of its items may be settled.
    if (run.state_changed && !save_send_state(run)) break;
  }
}

// Compares the file's own flags with the send state and edits the file only when something
// differs. It also catches up on marks that earlier passes could not write.
void mark_file(ReportRun& run, const FileWork& fw) {
  const KeptFile& kept = *fw.kept;
  const Table& table = kept.table->as_table();
  std::set<std::string> ids_sent, ids_refused;
  double last_sent = 0;
  if (const auto it = run.state.sent_at.find(fw.install); it != run.state.sent_at.end()) last_sent = it->second;
  if (const Value* reports = table.find("reports"); reports && reports->is_table()) {
    for (const auto& e : reports->as_table().entries()) {
      if (!e.value.is_table()) continue;
      const Table& r = e.value.as_table();
      const std::string id = record_id(r);
      if (id.empty()) continue;
      if (const auto s = run.state.sent.find(id); s != run.state.sent.end()) {
        // Reports that already carry their flag still count here, so lastSent covers the file's
        // newest send even when no report needs a mark.
        last_sent = std::max(last_sent, s->second);
        if (!flag_true(r, "sent")) ids_sent.insert(id);
      } else if (run.state.refused.count(id) != 0) {
        if (!flag_true(r, "sent") && !flag_true(r, "refused")) ids_refused.insert(id);
      }
    }
  }
  // The file gets whole seconds, 1700.9 becoming 1700. Rounding comes before both the check below
  // and the edit, so the two compare the same number.
  last_sent = std::floor(last_sent);
  const bool kiv_needed = run.sending_allowed && kiv_table_update(*kept.table, last_sent).has_value();
  const int ids = static_cast<int>(ids_sent.size() + ids_refused.size());
  if (ids == 0 && !kiv_needed) return;
  // The running game holds these tables in memory and writes them out at logout or exit, which
  // would undo the marks. They are counted as waiting instead.
  if (run.sender.wow().running(kept.file->wow_root())) {
    run.pass.marks_waiting += ids;
    return;
  }
  int count = 0;
  bool kiv_changed = false;
  // The edit holds pointers to local variables of this function and reports back through them, so
  // it must not be kept beyond the edit_table call.
  const mark_reports edit{&count,    &kiv_changed, run.sending_allowed, last_sent,
                          &ids_sent, &ids_refused, &run.state.sent};
  const WriteResult w = run.sender.writer().edit_table(*kept.file, kept.table_name, edit);
  switch (w.status) {
    case WriteStatus::ok:
      if (kiv_changed) run.pass.kiv_tables += 1;
      run.pass.marked += count;
      run.pass.to_mark = std::max(0, run.pass.to_mark - count);
      if (count >= 1)
        run.pass.lines.push_back("Marked " + std::to_string(count) + " report(s) sent in a " +
                                 flavor_dir_name(kept.file->flavor) + " saved file.");
      break;
    // The game can start between the check above and the write, so this ends the same way as
    // finding it running.
    case WriteStatus::wow_running:
    case WriteStatus::wow_started:
    case WriteStatus::wow_started_put_back: run.pass.marks_waiting += ids; break;
    case WriteStatus::not_confirmed:
      run.pass.marks_waiting += ids;
      run.pass.lines.push_back("The saved file was changed, but the disk did not confirm it (" + w.message + ").");
      break;
    default:
      run.pass.marks_waiting += ids;
      run.pass.files_unchanged += 1;
      run.pass.lines.push_back("The saved file was not changed (" + w.message + "); Dovrane Kiv tries again later.");
      break;
  }
}

// Loads the send state and, when sending, the ticket book; false (with the
// pass's status and message set) when either could not be read.
bool load_run_state(ReportRun& run) {
  const StoreLoadResult sends = run.sender.store().load(kReportSendsDoc);
  // A missing document is normal and gives an empty state. An unreadable one ends the pass,
  // because going on with an empty state could send reports again that the server already took.
  if (sends.status != StoreStatus::ok && sends.status != StoreStatus::missing) {
    run.pass.status = ReportPassStatus::DidNotRun;
    run.pass.message = kReportSendsUnreadable;
    return false;
  }
  run.state = state_from_value(sends.value);
  run.state_only_if_new = sends.status == StoreStatus::missing;
  if (run.poster) {
    TicketBookRead book = load_ticket_book(run.sender.store());
    if (!book.ok) {
      run.pass.status = ReportPassStatus::DidNotRun;
      run.pass.message = book.message;
      return false;
    }
    run.book = std::move(book.book);
    run.book_only_if_new = book.missing;
  }
  return true;
}

// The account-wide saved files that hold a reports table, in input order;
// a file that could not be read adds a line to the pass.
std::vector<KeptFile> read_report_files(ReportRun& run, const std::vector<SavedVarsFile>& files) {
  std::vector<KeptFile> kept;
  SavedVarsReader reader(&run.sender.fs());
  for (const SavedVarsFile& f : files) {
    if (!f.valid() || f.kind != SavedVarsKind::Account) continue;
    KeptFile k{&f, f.old_name ? kOldReportsTable : kReportsTable, {}, nullptr};
    k.read = reader.read_keeping(f.path(), k.table_name);
    if (k.read.status == ReadStatus::missing) continue;
    if (k.read.status != ReadStatus::ok) {
      run.pass.lines.push_back(std::string("A ") + flavor_dir_name(f.flavor) +
                               " saved file could not be read this time: " + k.read.message);
      continue;
    }
    const Value* t = k.read.table(k.table_name);
    if (!t || !t->is_table()) continue;
    kept.push_back(std::move(k));
  }
  return kept;
}

// Whether an old add-on's file was already imported by the current add-on's
// file of the same game version and account.
bool imported_by_current(const std::vector<KeptFile>& kept, const SavedVarsFile& f) {
  bool imported = false;
  for (const KeptFile& other : kept) {
    if (other.file->old_name || other.file->flavor_dir != f.flavor_dir || other.file->account != f.account) continue;
    // Any table under this key counts as an import; its contents are not examined. The old file is
    // then skipped by run, so its records are not counted and sent twice.
    const Value* li = other.table->as_table().find("legacyImport");
    if (li && li->is_table()) imported = true;
  }
  return imported;
}

// The player table cut down to faction and level; nil when nothing is left
// or it was not a table.
Value kept_player(const Value& p) {
  if (!p.is_table()) return Value();
  Table kept;
  // Everything else in the player table is left out, and so is a faction or level that is neither
  // a number nor a string.
  for (const char* key : {"faction", "level"})
    if (const Value* v = p.as_table().find(key); v && (v->is_number() || v->is_string())) kept.set(key, *v);
  return kept.empty() ? Value() : table_value(std::move(kept));
}

// The credit cleaned; nil when it was not text or nothing is left.
Value kept_credit(const Value& c) {
  if (!c.is_string()) return Value();
  std::string cleaned = clean_credit(c.as_string());
  return cleaned.empty() ? Value() : Value(std::move(cleaned));
}

// Fills the item's JSON and install id from one report record.
void report_payload(ReportItem& item, const Value& record, const FileWork& fw, const SavedVarsFile& f) {
  Value picked = pick_fields(record, report_fields());
  Table t = picked.as_table();
  // A record's own installId wins; the file's is only filled in when the record has none.
  if (!t.find("installId")) t.set("installId", Value(fw.install));
  t.set("type", "report");
  // The pointer leads into the table being changed, so it must not be used after the set; the
  // replacement value is built first.
  if (const Value* p = t.find("player")) t.set("player", kept_player(*p));
  if (const Value* c = t.find("credit")) t.set("credit", kept_credit(*c));
  const Value* inst = t.find("installId");
  item.install = inst && inst->is_string() && !inst->as_string().empty() ? inst->as_string() : fw.install;
  // Masking comes last so that it also covers the fields added or replaced above.
  append_json(item.json, mask_account(table_value(std::move(t)), f.account), 0);
}

// Counts the file's reports and queues those that wait to be sent.
void queue_reports(ReportRun& run, FileWork& fw, const Table& table, bool off) {
  const SavedVarsFile& f = *fw.kept->file;
  ReportPass& pass = run.pass;
  const Value* reports = table.find("reports");
  if (!reports || !reports->is_table()) return;
  const std::string flavor_word = plan_flavor_word(f.flavor);
  // Each report with an id lands in exactly one count, and the order of the checks decides which:
  // sent, refused, kept local, withheld, waiting.
  for (const auto& e : reports->as_table().entries()) {
    if (!e.value.is_table()) continue;
    const Table& r = e.value.as_table();
    const std::string id = record_id(r);
    if (id.empty()) continue;
    // Either source is enough: the flag in the file covers a lost send state, and the send state
    // covers a file that could not be marked yet.
    if (run.state.sent.count(id) != 0 || flag_true(r, "sent")) {
      pass.sent += 1;
      if (!flag_true(r, "sent") && fw.current) pass.to_mark += 1;
      continue;
    }
    if (run.state.refused.count(id) != 0 || flag_true(r, "refused")) {
      pass.refused += 1;
      if (!flag_true(r, "refused") && fw.current) pass.to_mark += 1;
      continue;
    }
    if (flag_true(r, "keepLocal")) {
      pass.kept_local += 1;
      continue;
    }
    // The "sendOnce" flag lets a single report through although the account's sending is off.
    // "keepLocal" was checked before and therefore wins over it.
    if (off && !flag_true(r, "sendOnce")) {
      pass.withheld += 1;
      continue;
    }
    pass.waiting += 1;
    ReportItem item;
    item.key = id;
    // When sending is not allowed the item is queued only to be counted; its JSON stays empty and
    // nothing posts it.
    if (run.sending_allowed) report_payload(item, e.value, fw, f);
    item.flavor_word = flavor_word;
    fw.queue.push_back(std::move(item));
  }
}

// Queues the file's error records that are new or grew and are due again.
void queue_errors(ReportRun& run, FileWork& fw, const Table& table) {
  const Value* errors = table.find("errors");
  if (!errors || !errors->is_table()) return;
  const SavedVarsFile& f = *fw.kept->file;
  std::vector<std::pair<std::string, const Value*>> records;
  for (const auto& e : errors->as_table().entries())
    if (e.value.is_table()) records.emplace_back(key_text(e.key), &e.value);
  // Sorting by key text makes the sending order independent of the table's own order; equal texts
  // keep their relative order.
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [text, value] : records) {
    const Table& rec = value->as_table();
    std::string sig = text;
    if (const Value* s = rec.find("sig"); s && s->is_string() && !s->as_string().empty()) sig = s->as_string();
    // The install id keeps the same signature from two installs apart in the send state.
    const std::string key = fw.install + ":" + sig;
    double count = 1;
    if (const Value* c = rec.find("count"); c && c->is_number()) count = c->as_number();
    const auto mark = run.state.errors.find(key);
    // With a mark of count 3, a count of 5 is not due after two hours (7200 seconds) but is due
    // after 25 hours (90000). A count still at 3 is not due until finish_pass forgets the mark.
    const bool due =
        mark == run.state.errors.end() || (count > mark->second.count && run.now - mark->second.at >= kErrorAgain);
    if (!due) continue;
    run.pass.errors_waiting += 1;
    ReportItem item;
    item.is_report = false;
    item.key = key;
    item.count = count;
    if (run.sending_allowed) {
      Value picked = pick_fields(*value, error_fields());
      Table t = picked.as_table();
      t.set("sig", Value(sig));
      t.set("type", "error");
      // Built from install and signature alone, so a grown error is sent again under the same id.
      t.set("id", Value("e-" + fw.install + "-" + sig));
      t.set("installId", Value(fw.install));
      append_json(item.json, mask_account(table_value(std::move(t)), f.account), 0);
    }
    fw.queue.push_back(std::move(item));
  }
}

// One file: its queue built, sent and its reports marked; true when it
// queued anything.
bool work_file(ReportRun& run, const KeptFile& k) {
  const SavedVarsFile& f = *k.file;
  const Table& table = k.table->as_table();
  run.pass.files += 1;
  FileWork fw{&k, !f.old_name, "unknown", {}};
  bool off = false;
  if (const Value* s = table.find("settings"); s && s->is_table())
    off = flag_false(s->as_table(), "send") || flag_false(s->as_table(), "share");
  if (const Value* id = table.find("installId"); id && id->is_string() && !id->as_string().empty())
    fw.install = id->as_string();

  queue_reports(run, fw, table, off);
  // Turning sending off withholds all error records of the file, while reports with "sendOnce"
  // were still queued above.
  if (off)
    run.pass.accounts_off += 1;
  else
    queue_errors(run, fw, table);

  // After a stop, later files are still counted and marked, but no longer posted.
  if (run.sending_allowed && !run.stop && !run.save_failed && !fw.queue.empty()) batch_and_send(run, fw);
  // Runs after sending so that this file's fresh outcomes are marked at once. It also runs when
  // sending is switched off, to write marks still owed. After a failed save it is skipped, since
  // the file would then claim more than the stored state.
  if (run.poster && fw.current && !run.save_failed) mark_file(run, fw);
  return !fw.queue.empty();
}

// The pass's end: the send state's summary and old error marks saved, and
// the pass's status.
void finish_pass(ReportRun& run, bool any_queue) {
  ReportPass& pass = run.pass;
  if (run.poster) {
    if (run.sending_allowed && any_queue) {
      run.state.last_at = run.now;
      run.state.last_status = pass.last_status;
      run.state.last_error = pass.last_error;
      run.state.last_sent = pass.sent_now;
      run.state_changed = true;
    }
    if (!run.save_failed) {
      // The loop moves on with the iterator that erase returns, because the erased one is no
      // longer valid.
      for (auto it = run.state.errors.begin(); it != run.state.errors.end();) {
        if (it->second.at < run.now - kErrorMarkKeep) {
          it = run.state.errors.erase(it);
          run.state_changed = true;
        } else {
          ++it;
        }
      }
      if (run.state_changed) save_send_state(run);
    }
    // Checked after the save above, which can itself set save_failed. Otherwise SendingOff is
    // kept, and a stop counts as failed even when some items were taken.
    if (run.save_failed)
      pass.status = ReportPassStatus::Failed;
    else if (pass.status != ReportPassStatus::SendingOff)
      pass.status = run.stop                                      ? ReportPassStatus::Failed
                    : (pass.sent_now > 0 || pass.refused_now > 0) ? ReportPassStatus::TakenOrRefused
                                                                  : ReportPassStatus::NothingHappened;
  } else {
    // A pass that only counts saves nothing and shows the status and error of the last stored
    // pass.
    pass.status = ReportPassStatus::NothingHappened;
    pass.last_status = run.state.last_status;
    pass.last_error = run.state.last_error;
  }
  pass.last_at = run.state.last_at;
}

}  // namespace

const char* report_pass_status_name(ReportPassStatus status) {
  switch (status) {
    case ReportPassStatus::DidNotRun: return "did-not-run";
    case ReportPassStatus::SendingOff: return "sending-off";
    case ReportPassStatus::NothingHappened: return "nothing-happened";
    case ReportPassStatus::TakenOrRefused: return "taken-or-refused";
    case ReportPassStatus::Failed: return "failed";
  }
  return "unknown";
}

ReportPass ReportSender::run(const std::vector<SavedVarsFile>& files, const ReportConfig& config, IReportPoster* poster,
                             double now) {
  ReportRun run{*this, config, poster, now};
  if (!load_run_state(run)) return run.pass;

  std::vector<KeptFile> kept = read_report_files(run, files);
  for (KeptFile& k : kept) k.table = k.read.table(k.table_name);  // stable now that the vector is built

  run.sending_allowed = poster && config.enabled && report_endpoint_allowed(config.endpoint);
  // The pass goes on after this, so the counts are still filled in and owed marks still written.
  if (poster && !run.sending_allowed) {
    run.pass.status = ReportPassStatus::SendingOff;
    run.pass.message = config.enabled ? kReportAddressUnsafe : kReportSendingOff;
  }

  bool any_queue = false;
  for (const KeptFile& k : kept) {
    if (k.file->old_name && imported_by_current(kept, *k.file)) continue;
    if (work_file(run, k)) any_queue = true;
  }

  finish_pass(run, any_queue);
  return run.pass;
}

// ---- marks ---------------------------------------------------------------------

std::optional<Value> kiv_table_update(const Value& table, double last_sent) {
  Table kiv;
  double stored = 0;
  const Value* old = table.is_table() ? table.as_table().find("kiv") : nullptr;
  if (old && old->is_table()) {
    const Table& o = old->as_table();
    const bool installed = flag_true(o, "installed");
    const Value* version = o.find("version");
    const bool same_version = version && version->is_string() && version->as_string() == kKivVersion;
    if (const Value* ls = o.find("lastSent"); ls && ls->is_number()) stored = ls->as_number();
    // Nothing to change when the flag and version fit and the stored time is not older: stored
    // 1700 against 1700 returns nothing, against 1800 it updates.
    if (installed && same_version && !(stored < last_sent)) return std::nullopt;
    // Starting from the old table keeps keys this function does not know.
    kiv = o;
  }
  kiv.set("installed", true);
  kiv.set("version", kKivVersion);
  // The time only moves forward, and with nothing sent yet the key is not added.
  if (stored < last_sent) kiv.set("lastSent", last_sent);
  return table_value(std::move(kiv));
}

// Applies the ids chosen by mark_file to the table it is handed. The outputs are reset first, so a
// repeated call does not add up, and an empty result means there is nothing to write.
std::optional<Value> mark_reports::operator()(const Value& current) const {
  *count = 0;
  *kiv_changed = false;
  if (!current.is_table()) return std::nullopt;
  Table out = current.as_table();
  if (sending_allowed) {
    if (std::optional<Value> kiv = kiv_table_update(current, last_sent)) {
      out.set("kiv", std::move(*kiv));
      *kiv_changed = true;
    }
  }
  if (const Value* reports = current.as_table().find("reports"); reports && reports->is_table()) {
    Table copy = reports->as_table();
    int n = 0;
    for (const auto& e : reports->as_table().entries()) {
      if (!e.value.is_table()) continue;
      const Table& r = e.value.as_table();
      const Value* idv = r.find("id");
      const std::string id = idv && idv->is_string() ? std::string(idv->as_string()) : std::string();
      if (ids_sent->count(id) != 0) {
        // The flags are checked again because this table may differ from the one mark_file looked
        // at.
        if (flag_true(r, "sent")) continue;
        Table changed = r;
        changed.set("sent", true);
        const auto s = sent->find(id);
        changed.set("sentAt", std::floor(s != sent->end() ? s->second : 0.0));
        // Changes go into the copy while the loop walks the original, so the entries being visited
        // stay valid.
        copy.set(e.key, table_value(std::move(changed)));
        ++n;
      } else if (ids_refused->count(id) != 0) {
        if (flag_true(r, "sent") || flag_true(r, "refused")) continue;
        Table changed = r;
        changed.set("refused", true);
        copy.set(e.key, table_value(std::move(changed)));
        ++n;
      }
    }
    *count = n;
    if (n > 0) out.set("reports", table_value(std::move(copy)));
  }
  if (*count > 0 || *kiv_changed) return table_value(std::move(out));
  return std::nullopt;
}

}  // namespace qv
