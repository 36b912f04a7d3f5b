/*
 * Plays a report service over HTTPS: it takes batches of items and hands out ticket names, answers
 * status lookups and counts installs. Three handlers run on connection threads and share the
 * test's settings and records under one mutex, which they release before they answer. A batch is
 * recorded first, then passes the header, key and format checks, then the script, then the item
 * limit, and only then are its items taken. Wrong headers are noted as problems, but of these only
 * a wrong key stops the request.
 */
#include "testsupport/net/fake_report_server.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "core/json.h"
#include "core/value.h"

namespace kivtest {

namespace {

constexpr char kJsonType[] = "application/json; charset=utf-8";

// At least four digits: 7 gives "DS-0007" and 12345 gives "DS-12345".
std::string ticket_text(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "DS-%04d", n);
  return buf;
}

// Returns without an answer once the server is stopping, so that the destructor can join this
// thread.
void hang(HttpExchange& ex) {
  while (!ex.stopping() && ex.pause(std::chrono::milliseconds(200))) {}
}

}  // namespace

// The handlers use this object through this, so the server starts only here, when the members they
// touch are already built.
FakeReportServer::FakeReportServer(std::string key) : key_(std::move(key)) {
  Routes routes;
  routes.on("POST", "/v1/reports", [this](HttpExchange& ex) { on_batch(ex); });
  routes.on_prefix("GET", "/v1/status/", [this](HttpExchange& ex) { on_status(ex); });
  routes.on("POST", "/v1/install", [this](HttpExchange& ex) { on_install(ex); });
  server_ = std::make_unique<HttpsServer>(routes);
}

// Joins the connection threads while the mutex and the records their handlers use still exist.
FakeReportServer::~FakeReportServer() { server_.reset(); }

std::string FakeReportServer::origin() const { return server_->origin(); }
std::string FakeReportServer::reports_url() const { return server_->url("/v1/reports"); }
std::string FakeReportServer::install_url() const { return server_->url("/v1/install"); }

// Appends to the queue, so answers left over from an earlier call are played first.
void FakeReportServer::script(std::vector<Answer> answers) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Answer& a : answers) script_.push_back(std::move(a));
}

void FakeReportServer::set_item_limit(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  item_limit_ = bytes;
}

void FakeReportServer::set_oversized_answers(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  oversized_ = on;
}

std::map<std::string, std::string> FakeReportServer::tickets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tickets_;
}

std::vector<std::string> FakeReportServer::item_ids() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ids_;
}

std::vector<std::string> FakeReportServer::batch_bodies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bodies_;
}

int FakeReportServer::posts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return posts_;
}

// Replaces the whole list of this install id. A lookup works on its own copy, so one already under
// way keeps the old list.
void FakeReportServer::set_statuses(const std::string& install_id, std::vector<Status> statuses) {
  std::lock_guard<std::mutex> lock(mu_);
  statuses_[install_id] = std::move(statuses);
}

void FakeReportServer::set_status_mode(StatusMode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  status_mode_ = mode;
}

int FakeReportServer::lookups() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lookups_;
}

void FakeReportServer::set_install_status(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  install_status_ = status;
}

// An atomic and not under the mutex, because on_install() polls it in its waiting loop.
void FakeReportServer::hold_install(bool on) { install_held_ = on; }

int FakeReportServer::install_posts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(install_bodies_.size());
}

std::vector<std::string> FakeReportServer::install_bodies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return install_bodies_;
}

std::vector<std::string> FakeReportServer::problems() const {
  std::lock_guard<std::mutex> lock(mu_);
  return problems_;
}

std::vector<HttpRequest> FakeReportServer::requests() const { return server_->requests(); }

// Locks mu_ itself, so a caller must not hold it.
void FakeReportServer::problem(std::string what) {
  std::lock_guard<std::mutex> lock(mu_);
  problems_.push_back(std::move(what));
}

// The post is counted and its body kept before any check, so refused batches show up in posts()
// and batch_bodies() too.
void FakeReportServer::on_batch(HttpExchange& ex) {
  const HttpRequest& rq = ex.request();
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++posts_;
    bodies_.push_back(rq.body);
  }
  // A missing header is an empty optional and differs from the expected value, so missing and
  // wrong headers are both noted. The batch is still processed.
  if (rq.header("Content-Type") != std::optional<std::string>(kJsonType)) problem("batch: content type");
  if (rq.header("User-Agent") != std::optional<std::string>("dovrane-kiv/0.9.0")) problem("batch: user agent");
  if (rq.header("X-Dovrane-Key") != std::optional<std::string>(key_)) {
    problem("batch: key");
    ex.respond(401, R"({"error":"key"})");
    return;
  }
  // The batch itself.
  const std::optional<qv::Value> doc = qv::from_json(rq.body);
  // Each step passes a null on, so a body that is not JSON or not a table ends in the 400 below
  // and not in a null access.
  const qv::Table* t = doc ? doc->table_or_null() : nullptr;
  const qv::Value* items = t ? t->find("items") : nullptr;
  const qv::Value* schema = t ? t->find("schema") : nullptr;
  const qv::Value* sender = t ? t->find("sender") : nullptr;
  const std::size_t count = items && items->is_table() ? items->as_table().size() : 0;
  // The size limit holds only for batches of two or more items: one item of 300000 bytes passes,
  // two items in a body of that size get 400, and so do 21 items of any size.
  if (!schema || !schema->is_number() || schema->as_number() != 1 || !sender || !sender->is_string() ||
      sender->as_string() != "dovrane-kiv/0.9.0" || count < 1 || count > 20 || (count > 1 && rq.body.size() > 204800)) {
    problem("batch: not a valid batch");
    ex.respond(400, R"({"error":"bad batch"})");
    return;
  }
  Answer answer;
  bool scripted = false;
  std::size_t limit = 0;
  bool oversized = false;
  {
    // Only a batch that passed the checks uses up a scripted answer; one refused with 401 or 400
    // leaves the script as it was.
    std::lock_guard<std::mutex> lock(mu_);
    if (!script_.empty()) {
      answer = script_.front();
      script_.pop_front();
      scripted = true;
    }
    limit = item_limit_;
    oversized = oversized_;
  }
  if (answer.hang) return hang(ex);
  // A scripted 200 goes on to the normal handling, so its items are taken and its own body is not
  // used.
  if (scripted && answer.status != 200) {
    ex.respond(answer.status, answer.body);
    return;
  }
  // Checked for all items before one is taken, so a batch answered with 413 leaves no ids or
  // tickets behind and can be sent again in smaller parts. The size is that of the item written
  // again as JSON; a limit of 0 switches the check off.
  if (limit > 0) {
    for (const auto& e : items->as_table().entries()) {
      if (qv::to_json(e.value).size() > limit) {
        ex.respond(413, R"({"error":"too large"})");
        return;
      }
    }
  }
  qv::Table answered;
  {
    // One lock covers the whole loop, so two batches arriving together cannot give one id two
    // tickets. If report A comes first it gets DS-0001; sent again, it is found in tickets_, gets
    // DS-0001 once more, and next_ticket_ stays at 2.
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& e : items->as_table().entries()) {
      const std::string id = qv::string_field(e.value, "id");
      if (id.empty()) continue;
      const bool report = qv::string_field(e.value, "type") == "report";
      auto hit = tickets_.find(id);
      if (hit == tickets_.end()) {
        ids_.push_back(id);
        // Other items are stored with an empty ticket, which marks them as seen, so a resend does
        // not enter their id in ids_ twice.
        if (!report) {
          tickets_[id] = "";
          continue;
        }
        hit = tickets_.emplace(id, ticket_text(next_ticket_++)).first;
      }
      // Items without a ticket name are taken but not mentioned in the answer.
      if (!hit->second.empty()) answered.set(qv::Value(id), qv::Value(hit->second));
    }
  }
  qv::Table top;
  top.set("tickets", qv::table_value(std::move(answered)));
  std::string body = qv::to_json(qv::table_value(std::move(top)));
  // A table without entries can be written as an array, while a client expects "tickets" to be an
  // object here, so the text is swapped.
  if (body == R"({"tickets":[]})") body = R"({"tickets":{}})";
  // Spaces after the JSON keep it valid, so only its length can make a client refuse it.
  if (oversized) body += std::string(70000, ' ');
  ex.respond(200, body);
}

void FakeReportServer::on_status(HttpExchange& ex) {
  const HttpRequest& rq = ex.request();
  if (rq.header("User-Agent") != std::optional<std::string>("dovrane-kiv/0.9.0")) problem("status: user agent");
  if (rq.header("Accept") != std::optional<std::string>("application/json")) problem("status: accept");
  if (rq.has("X-Dovrane-Key")) problem("status: a key was sent");
  // The route guarantees the prefix, and path() has cut the query: "/v1/status/abc?x=1" gives
  // "abc".
  const std::string id = rq.path().substr(std::string("/v1/status/").size());
  StatusMode mode;
  std::vector<Status> list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++lookups_;
    mode = status_mode_;
    if (const auto it = statuses_.find(id); it != statuses_.end()) list = it->second;
  }
  // Every mode but Normal answers here and ignores the list; the lookup has been counted already.
  switch (mode) {
    case StatusMode::NoContent204: ex.respond(204); return;
    case StatusMode::Error500: ex.respond(500, "{}"); return;
    case StatusMode::NotJson: ex.respond(200, "<html>busy</html>"); return;
    case StatusMode::Object: ex.respond(200, R"({"tickets":{"a":{"ticket":"DS-0001","status":"fixed"}}})"); return;
    case StatusMode::Hang: hang(ex); return;
    // The comma goes before each entry but the first, so the JSON is valid and only the number of
    // entries is unusual.
    case StatusMode::TooMany201: {
      std::string body = R"({"tickets":[)";
      for (int i = 0; i < 201; ++i) body += std::string(i ? "," : "") + R"({"ticket":"DS-0001","status":"new"})";
      ex.respond(200, body + "]}");
      return;
    }
    case StatusMode::Normal: break;
  }
  // The array is put together as text, so an id without statuses gets {"tickets":[]}.
  std::string body = R"({"tickets":[)";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Status& s = list[i];
    qv::Table e;
    e.set("ticket", qv::Value(s.ticket));
    e.set("status", qv::Value(s.status));
    if (!s.fixed_in.empty()) e.set("fixedIn", qv::Value(s.fixed_in));
    if (!s.reply.empty()) e.set("reply", qv::Value(s.reply));
    if (i) body += ",";
    body += qv::to_json(qv::table_value(std::move(e)));
  }
  ex.respond(200, body + "]}");
}

void FakeReportServer::on_install(HttpExchange& ex) {
  const HttpRequest& rq = ex.request();
  // This request is expected to carry the program name without a version, unlike the two others.
  if (rq.header("User-Agent") != std::optional<std::string>("dovrane-kiv")) problem("install: user agent");
  if (rq.header("Content-Type") != std::optional<std::string>(kJsonType)) problem("install: content type");
  if (rq.header("Accept-Language") != std::optional<std::string>("*")) problem("install: accept language");
  if (rq.has("X-Dovrane-Key")) problem("install: a key was sent");
  int status;
  {
    // The status is read together with recording the body, so a change made while the post is held
    // applies only to later posts.
    std::lock_guard<std::mutex> lock(mu_);
    install_bodies_.push_back(rq.body);
    status = install_status_;
  }
  // Looks at the flag about every 20 ms; a stopping server ends the wait as well.
  while (install_held_ && !ex.stopping() && ex.pause(std::chrono::milliseconds(20))) {}
  if (status == 0) return hang(ex);
  ex.respond(status);
}

}  // namespace kivtest
