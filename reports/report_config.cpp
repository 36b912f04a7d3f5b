/*
 * Converts the reporting settings and the record of sent reports between store values and plain
 * structs. Reading is lenient: an absent key or a wrong type costs only that entry or field, and
 * the rest is still used. The one strict check is on the report address, which marks the whole
 * read as not ok. The writer and reader of the send state share key names by hand, so a key
 * changed in one must be changed in the other.
 */
#include "reports/report_config.h"

#include <cmath>
#include <limits>

#include "build_settings.h"
#include "core/endpoints.h"

namespace qv {

std::string default_report_endpoint() { return std::string("https://") + KIV_REPORT_HOST + "/v1/reports"; }

std::string default_report_key() { return KIV_REPORT_KEY; }

// A missing document leaves the built-in defaults in place and is no error; any other failed load
// is reported with a default config.
ReportConfigRead load_report_config(const KivStore& store) {
  ReportConfigRead read;
  const StoreLoadResult doc = store.load(kReportConfigDoc);
  if (doc.status == StoreStatus::ok) {
    if (const Table* t = doc.value.table_or_null()) {
      if (const Value* v = t->find("endpoint"); v && v->is_string()) read.config.endpoint = v->as_string();
      if (const Value* v = t->find("ingestKey"); v && v->is_string()) read.config.ingest_key = v->as_string();
      if (const Value* v = t->find("enabled"); v && v->is_bool()) read.config.enabled = v->as_bool();
    }
    // Checks the address after merging, so it covers the default as well as a stored one. A
    // refused address stays in the config, so callers must look at ok before using it.
    if (!report_endpoint_allowed(read.config.endpoint)) {
      read.ok = false;
      read.message = kReportAddressRefused;
    }
  } else if (doc.status != StoreStatus::missing) {
    read.ok = false;
    read.config = ReportConfig{};
    read.message = kReportConfigUnreadable;
  }
  return read;
}

// Casting a double outside the int range is undefined behaviour, so the ends are clamped first.
// 404.9 gives 404, -2.7 gives -2 and 1e12 gives 2147483647.
int clamp_to_int(double d) {
  // Has to come first: NaN fails both range comparisons below and would reach the cast.
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

namespace {

Value times_table(const std::map<std::string, double>& m) {
  Table t;
  t.reserve(m.size());
  for (const auto& [k, v] : m) t.set(Value(k), Value(v));
  return table_value(std::move(t));
}

// Adds to out without clearing it, and skips entries whose key is not a string or whose value is
// not a number.
void read_times(const Table& doc, const char* key, std::map<std::string, double>& out) {
  const Value* v = doc.find(key);
  if (!v || !v->is_table()) return;
  for (const auto& e : v->as_table().entries())
    if (e.key.is_string() && e.value.is_number()) out[std::string(e.key.as_string())] = e.value.as_number();
}

double number_in(const Table& t, const char* key) {
  const Value* v = t.find(key);
  return v && v->is_number() ? v->as_number() : 0.0;
}

}  // namespace

Value state_to_value(const ReportSendState& state) {
  Table doc;
  doc.set("sent", times_table(state.sent));
  doc.set("refused", times_table(state.refused));
  Table errors;
  errors.reserve(state.errors.size());
  for (const auto& [k, mark] : state.errors) {
    Table m;
    m.set("count", mark.count);
    m.set("at", mark.at);
    errors.set(Value(k), table_value(std::move(m)));
  }
  doc.set("errors", table_value(std::move(errors)));
  Table last;
  last.set("at", state.last_at);
  last.set("status", state.last_status);
  last.set("sent", state.last_sent);
  // An empty error, like an empty sentAt map below, is left out; the reader then keeps its empty
  // default.
  if (!state.last_error.empty()) last.set("error", Value(state.last_error));
  doc.set("last", table_value(std::move(last)));
  if (!state.sent_at.empty()) doc.set("sentAt", times_table(state.sent_at));
  return table_value(std::move(doc));
}

ReportSendState state_from_value(const Value& value) {
  ReportSendState s;
  const Table* doc = value.table_or_null();
  if (!doc) return s;
  read_times(*doc, "sent", s.sent);
  read_times(*doc, "refused", s.refused);
  read_times(*doc, "sentAt", s.sent_at);
  if (const Value* v = doc->find("errors"); v && v->is_table()) {
    for (const auto& e : v->as_table().entries()) {
      // One malformed entry is dropped without losing the other error marks.
      if (!e.key.is_string() || !e.value.is_table()) continue;
      const Table& m = e.value.as_table();
      // An absent or non-numeric count or time becomes 0, but the mark itself is kept.
      s.errors[std::string(e.key.as_string())] = ErrorMark{number_in(m, "count"), number_in(m, "at")};
    }
  }
  if (const Value* v = doc->find("last"); v && v->is_table()) {
    const Table& last = v->as_table();
    s.last_at = number_in(last, "at");
    // Numbers are read as doubles, so the int fields go through the clamp.
    s.last_status = clamp_to_int(number_in(last, "status"));
    s.last_sent = clamp_to_int(number_in(last, "sent"));
    if (const Value* err = last.find("error"); err && err->is_string()) s.last_error = err->as_string();
  }
  return s;
}

// Built once on the first call and kept until the program ends, so callers may hold the reference.
// The same goes for error_fields.
const std::vector<std::string>& report_fields() {
  static const std::vector<std::string> fields = {
      "id",   "kind",   "schema", "created", "installId", "reason",   "reasonText", "note",     "credit",     "addon",
      "game", "player", "where",  "plan",    "step",      "questLog", "route",      "settings", "breadcrumb", "errors"};
  return fields;
}

const std::vector<std::string>& error_fields() {
  static const std::vector<std::string> fields = {"sig",   "kind",  "count",  "first",   "last", "msg",
                                                  "where", "stack", "crumbs", "version", "game", "flavor"};
  return fields;
}

}  // namespace qv
