/*
 * Checks, cleans and converts report tickets on their way between the server's JSON answers, the
 * saved document and memory. The small checks at the top are shared gates: the document reader and
 * the answer readers put ticket names through the same one, and statuses, versions and replies
 * likewise where they read them. Saving turns the book into one table, and loading reads it back
 * and drops what does not pass. A caller loads first, changes the book, then hands the read's
 * missing flag to the save as expect_missing. Nothing here keeps state between calls.
 */
#include "reports/ticket_book.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/json.h"
#include "core/utf8.h"

namespace qv {

namespace {

// Compared exactly, case included. ticket_status_final names its three on its own, so a new
// closing status has to be added in both places.
constexpr const char* kStatuses[] = {"new", "triaged", "in_fix", "fix_ready", "fixed", "wont_fix", "duplicate"};
// In bytes, and checked before parsing: an answer of 65536 is still read, one of 65537 is not.
constexpr std::size_t kAnswerCap = 65536;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives nothing both for an absent key and for a value of another type, so a number under "status"
// counts as no status. The result is a copy and does not depend on the table.
std::optional<std::string> string_in(const Table& t, const char* key) {
  const Value* v = t.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

}  // namespace

bool ticket_status_valid(std::string_view status) {
  for (const char* s : kStatuses)
    if (status == s) return true;
  return false;
}

bool ticket_status_final(std::string_view status) {
  return status == "fixed" || status == "wont_fix" || status == "duplicate";
}

bool ticket_name_valid(std::string_view name, std::int64_t* number) {
  // Three bytes of prefix and 4 to 9 digits make 7 to 12.
  if (name.size() < 7 || name.size() > 12 || name.substr(0, 3) != "DS-") return false;
  std::int64_t n = 0;
  for (char c : name.substr(3)) {
    if (!is_digit(c)) return false;
    n = n * 10 + (c - '0');  // at most 9 digits: no overflow
  }
  // Set only after the last digit has passed, so a refused name leaves the caller's value as it
  // was.
  if (number) *number = n;
  return true;
}

std::string ticket_name(std::int64_t number) {
  char buf[40];
  // Four is a minimum width: 7 becomes DS-0007 and 12345 becomes DS-12345. A number below 0 or
  // above 999999999 gives a name that ticket_name_valid refuses.
  std::snprintf(buf, sizeof buf, "DS-%04lld", static_cast<long long>(number));
  return buf;
}

bool ticket_fixed_in_valid(std::string_view version) {
  if (version.empty() || version.size() > 20) return false;
  for (char c : version)
    if (!is_digit(c) && c != '.') return false;
  return true;
}

bool install_id_valid(std::string_view id) {
  if (id.size() < 6 || id.size() > 32) return false;
  for (char c : id)
    if (!is_digit(c) && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Walks the text one UTF-8 sequence at a time and counts the characters kept, not bytes, so 280
// three-byte characters take 840 bytes. Cleaning a cleaned text changes nothing, so
// book_from_value can run it again on stored replies.
std::string ticket_reply_clean(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && chars < 280) {
    const std::size_t len = utf8_sequence_length(text, i);
    // An invalid byte is skipped alone and the walk tries again at the next one, so a broken
    // sequence does not cost the good text after it.
    if (len == 0) {
      ++i;
      continue;
    }
    if (len == 1) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      if (b == '\t' || b == '\n' || b == '\r' || b == ' ') {
        // A blank is added only after a non-blank, so leading blanks vanish and runs shrink: tab,
        // a, tab, newline, b gives "a b".
        if (!out.empty() && out.back() != ' ') {
          out += ' ';
          ++chars;
        }
      } else if (b >= 0x20 && b != 0x7F) {
        out += static_cast<char>(b);
        ++chars;
      }
      ++i;
      continue;
    }
    const std::uint32_t cp = utf8_code_point(text, i, len);
    // These are the C1 controls, the direction marks, the line and paragraph separators, and the
    // embedding, override and isolate controls. Kept, they could reorder or break the line that
    // shows the reply. They do not count towards the 280.
    const bool dropped = (cp >= 0x80 && cp <= 0x9F) || cp == 0x61C || cp == 0x200E || cp == 0x200F ||
                         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if (!dropped) {
      out.append(text.substr(i, len));
      ++chars;
    }
    i += len;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Value book_to_value(const TicketBook& book) {
  Table doc;
  doc.set("format", 1);
  if (!book.stamp.empty()) doc.set("stamp", Value(book.stamp));
  if (!book.sum.empty()) doc.set("sum", Value(book.sum));
  Table tickets;
  tickets.reserve(book.tickets.size());
  for (const auto& [id, r] : book.tickets) {
    Table t;
    t.set("ticket", Value(r.ticket));
    // book_from_value does not read n back. It takes the number from the ticket name, so the two
    // cannot disagree after a load.
    t.set("n", static_cast<double>(r.number));
    t.set("status", Value(r.status));
    if (!r.fixed_in.empty()) t.set("fixedIn", Value(r.fixed_in));
    if (!r.reply.empty()) t.set("reply", Value(r.reply));
    t.set("install", Value(r.install));
    t.set("flavor", Value(r.flavor));
    t.set("at", std::floor(r.at));
    tickets.set(Value(id), table_value(std::move(t)));
  }
  doc.set("tickets", table_value(std::move(tickets)));
  // Joins the two poll maps by install id. An id found in only one of them still gets a row, and
  // its other key stays absent instead of becoming 0.
  std::map<std::string, Table> polls;
  for (const auto& [id, at] : book.polls_at) polls[id].set("at", std::floor(at));
  for (const auto& [id, soon] : book.polls_soon) polls[id].set("soon", std::floor(soon));
  Table p;
  for (auto& [id, t] : polls) p.set(Value(id), table_value(std::move(t)));
  doc.set("polls", table_value(std::move(p)));
  return table_value(std::move(doc));
}

// A row without a usable ticket name is dropped, but a bad status, version or flavor only leaves
// that field at its default. A value that is not a table gives an empty book.
TicketBook book_from_value(const Value& value) {
  TicketBook book;
  const Table* doc = value.table_or_null();
  if (!doc) return book;
  if (const std::optional<std::string> s = string_in(*doc, "stamp")) book.stamp = *s;
  if (const std::optional<std::string> s = string_in(*doc, "sum")) book.sum = *s;
  if (const Value* v = doc->find("tickets"); v && v->is_table()) {
    for (const auto& e : v->as_table().entries()) {
      if (!e.key.is_string() || e.key.as_string().empty() || !e.value.is_table()) continue;
      const Table& t = e.value.as_table();
      TicketRecord r;
      const std::optional<std::string> name = string_in(t, "ticket");
      if (!name || !ticket_name_valid(*name, &r.number)) continue;
      r.ticket = *name;
      if (const std::optional<std::string> s = string_in(t, "status"); s && ticket_status_valid(*s)) r.status = *s;
      if (const std::optional<std::string> s = string_in(t, "fixedIn"); s && ticket_fixed_in_valid(*s)) r.fixed_in = *s;
      if (const std::optional<std::string> s = string_in(t, "reply")) r.reply = ticket_reply_clean(*s);
      if (const std::optional<std::string> s = string_in(t, "install")) r.install = *s;
      if (const std::optional<std::string> s = string_in(t, "flavor"); s && (*s == "era" || *s == "forever"))
        r.flavor = *s;
      if (const Value* at = t.find("at"); at && at->is_number() && std::isfinite(at->as_number()))
        r.at = at->as_number();
      book.tickets[std::string(e.key.as_string())] = std::move(r);
    }
  }
  if (const Value* v = doc->find("polls"); v && v->is_table()) {
    for (const auto& e : v->as_table().entries()) {
      if (!e.key.is_string() || !e.value.is_table()) continue;
      const Table& t = e.value.as_table();
      // A NaN would fail both comparisons with the last time in lookup_due and hold the lookup
      // back. Without a usable time the install counts as never asked.
      if (const Value* at = t.find("at"); at && at->is_number() && std::isfinite(at->as_number()))
        book.polls_at[std::string(e.key.as_string())] = at->as_number();
      if (const Value* s = t.find("soon"); s && s->is_number() && std::isfinite(s->as_number()))
        book.polls_soon[std::string(e.key.as_string())] = s->as_number();
    }
  }
  return book;
}

TicketBookRead load_ticket_book(const KivStore& store) {
  TicketBookRead read;
  const StoreLoadResult doc = store.load(kReportTicketsDoc);
  // A missing document is normal before the first save and gives an empty book. Other failures
  // have to stop the caller: going on with an empty book could save over tickets that are still
  // there.
  if (doc.status != StoreStatus::ok && doc.status != StoreStatus::missing) {
    read.message = kTicketBookUnreadable;
    return read;
  }
  read.ok = true;
  read.missing = doc.status == StoreStatus::missing;
  if (!read.missing) read.book = book_from_value(doc.value);
  return read;
}

bool save_ticket_book(const KivStore& store, const TicketBook& book, bool expect_missing, std::string* message) {
  const StoreSaveResult r = store.save(kReportTicketsDoc, book_to_value(book), expect_missing);
  if (r.status != StoreStatus::ok) {
    if (message) *message = r.message;
    return false;
  }
  return true;
}

std::map<std::string, std::string> tickets_from_answer(std::string_view body, const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  if (body.empty() || body.size() > kAnswerCap) return out;
  const std::optional<Value> doc = from_json(body);
  if (!doc || !doc->is_table()) return out;
  const Value* tickets = doc->as_table().find("tickets");
  if (!tickets || !tickets->is_table()) return out;
  const Table& t = tickets->as_table();
  // Walks the ids that were sent, not the keys of the answer, so rows for other reports are
  // ignored.
  for (const std::string& id : ids) {
    const Value* v = t.find(id);
    if (v && v->is_string() && ticket_name_valid(v->as_string())) out[id] = v->as_string();
  }
  return out;
}

// Nothing means that the whole answer is unusable, while an empty list means that it was sound but
// held no usable entry. TicketKeeper::run counts only the first as a failed lookup.
std::optional<std::vector<TicketStatus>> statuses_from_answer(std::string_view body) {
  if (body.empty() || body.size() > kAnswerCap) return std::nullopt;
  const std::optional<Value> doc = from_json(body);
  if (!doc || !doc->is_table()) return std::nullopt;
  const Value* tickets = doc->as_table().find("tickets");
  if (!tickets || !tickets->is_table()) return std::nullopt;
  const Table& arr = tickets->as_table();
  if (arr.size() > 200) return std::nullopt;
  // An array gives number keys; an object with members (string keys) is not
  // usable, while an empty object reads like an empty array.
  for (const auto& e : arr.entries())
    if (!e.key.is_number()) return std::nullopt;
  std::vector<TicketStatus> out;
  for (const auto& e : arr.entries()) {
    if (!e.value.is_table()) continue;
    const Table& t = e.value.as_table();
    const std::optional<std::string> name = string_in(t, "ticket");
    const std::optional<std::string> status = string_in(t, "status");
    if (!name || !ticket_name_valid(*name) || !status || !ticket_status_valid(*status)) continue;
    TicketStatus s{*name, *status, {}, {}};
    if (const Value* f = t.find("fixedIn")) {
      // An absent fixedIn is fine, but a malformed one discards the whole entry, status included,
      // where book_from_value would drop just the field.
      if (!f->is_string() || !ticket_fixed_in_valid(f->as_string())) continue;
      s.fixed_in = f->as_string();
    }
    if (const std::optional<std::string> r = string_in(t, "reply")) s.reply = ticket_reply_clean(*r);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace qv
