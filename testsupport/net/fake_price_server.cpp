/*
 * Serves price data from two tables, one of bodies and one of faults, both keyed by the request
 * path without its query. GET requests under either version prefix reach one static handler, which
 * works on a State that the test's setters and getters use as well. Connection threads and the
 * test meet in that State, so its mutex guards each use, and the handler copies what it needs and
 * answers with the mutex released. A request is judged in a fixed order: headers, fault, missing
 * body, matching tag, and last the plain 200.
 */
#include "testsupport/net/fake_price_server.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace kivtest {

namespace {

// A tag that changes with the body.
std::string tag_of(std::string_view body) {
  std::uint64_t h = 1469598103934665603ULL;
  // The bytes are read as unsigned char because a negative char would be sign-extended and change
  // the upper bits of h too. The multiplication wraps modulo 2^64.
  for (unsigned char c : body) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[32];
  // The quotes belong to the tag, as HTTP wants them. With "k" and 16 hex digits that makes 19
  // characters, well inside buf.
  std::snprintf(buf, sizeof buf, "\"k%016llx\"", static_cast<unsigned long long>(h));
  return buf;
}

std::string prefix(std::string_view version, std::string_view region) {
  return "/" + std::string(version) + "/prices/" + std::string(region);
}

}  // namespace

// The handler captures the shared State and not this, so it depends on no other member. Both
// routes hold a copy of the same handler and so see the same tables.
FakePriceServer::FakePriceServer() : state_(std::make_shared<State>()) {
  std::shared_ptr<State> st = state_;
  Handler h = [st](HttpExchange& ex) { handle(*st, ex); };
  server_ =
      std::make_unique<HttpsServer>(Routes().on_prefix("GET", "/v1/prices/", h).on_prefix("GET", "/v2/prices/", h));
}

// Destroying the server raises its stop flag and joins its threads, which also ends a handler that
// is hanging on purpose.
FakePriceServer::~FakePriceServer() { server_.reset(); }

std::string FakePriceServer::origin() const { return server_->origin(); }
std::string FakePriceServer::url(std::string_view path) const { return server_->url(path); }

std::string FakePriceServer::v1_houses_path(std::string_view region) { return prefix("v1", region) + "/houses"; }
std::string FakePriceServer::v1_house_path(std::string_view region, std::string_view house) {
  return prefix("v1", region) + "/house/" + std::string(house);
}
std::string FakePriceServer::houses_path(std::string_view region) { return prefix("v2", region) + "/houses"; }
std::string FakePriceServer::summary_path(std::string_view region, std::string_view house) {
  return prefix("v2", region) + "/house/" + std::string(house) + "/summary";
}
std::string FakePriceServer::history_path(std::string_view region, std::string_view house, long long item) {
  return prefix("v2", region) + "/house/" + std::string(house) + "/history/" + std::to_string(item);
}
std::string FakePriceServer::catalog_path(std::string_view region) { return prefix("v2", region) + "/catalog"; }
std::string FakePriceServer::icons_path(std::string_view region) { return prefix("v2", region) + "/icons"; }

void FakePriceServer::set_body(const std::string& path, std::string body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->bodies[path] = std::move(body);
}

void FakePriceServer::remove_body(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->bodies.erase(path);
}

// Computed from the stored body just as handle() does, so it equals the tag served, except while a
// fault replaces that tag.
std::string FakePriceServer::etag_of(const std::string& path) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->bodies.find(path);
  return it == state_->bodies.end() ? std::string() : tag_of(it->second);
}

void FakePriceServer::set_fault(const std::string& path, Fault fault, int status, std::size_t size) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (fault == Fault::none)
    state_->rules.erase(path);
  else
    state_->rules[path] = Rule{fault, status, size};
}

std::vector<HttpRequest> FakePriceServer::requests() const { return server_->requests(); }

// Counts what the server recorded, which includes requests that no route took; those never reach
// handle() and so have no line in log().
std::size_t FakePriceServer::count(std::string_view path) const {
  std::size_t n = 0;
  for (const HttpRequest& r : server_->requests())
    if (r.path() == path) ++n;
  return n;
}

std::size_t FakePriceServer::request_count() const { return server_->request_count(); }

std::vector<std::string> FakePriceServer::log() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->log;
}

std::size_t FakePriceServer::bad_header_count() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->bad_headers;
}

void FakePriceServer::handle(State& st, HttpExchange& ex) {
  const HttpRequest& req = ex.request();
  const std::string path = req.path();
  const bool headers_ok = req.header("User-Agent").value_or("") == "dovrane-kiv/0.9.0" &&
                          req.header("Accept").value_or("") == "application/json";
  bool has_body = false;
  std::string body, tag;
  Rule rule;
  {
    // Copied under the lock and used after it. A hanging answer that kept the mutex would block
    // set_body(), log() and every other handler.
    std::lock_guard<std::mutex> lock(st.mu);
    auto b = st.bodies.find(path);
    if (b != st.bodies.end()) {
      has_body = true;
      body = b->second;
      tag = tag_of(body);
    }
    auto r = st.rules.find(path);
    if (r != st.rules.end()) rule = r->second;
  }
  // Takes the mutex itself, so it must be called with the mutex free. It is called before the
  // answer goes out, so a client that has its answer also finds its line in log().
  auto note = [&](int status) {
    std::lock_guard<std::mutex> lock(st.mu);
    st.log.push_back(req.method + " " + path + " " + std::to_string(status) + (headers_ok ? "" : " bad-headers"));
    if (!headers_ok) ++st.bad_headers;
  };

  if (!headers_ok) {
    note(400);
    ex.respond(400, "the request lacks the program's headers");
    return;
  }
  switch (rule.fault) {
    case Fault::none: break;
    case Fault::status:
      note(rule.status);
      // A 304 has no body, so only the head is sent, without the Content-Length that respond()
      // would add. A path without a body still gets a tag here.
      if (rule.status == 304)
        ex.send_head(304, {{"ETag", tag.empty() ? "\"none\"" : tag}, {"Connection", "close"}});
      else
        ex.respond(rule.status, "switched on by the test");
      return;
    case Fault::big_with_length:
      note(200);
      ex.respond(200, std::string(rule.size, ' '), {{"ETag", "\"big\""}});
      return;
    case Fault::big_without_length:
      note(200);
      // With no length given, the client learns the end of the body only from the close that
      // follows the handler's return.
      if (ex.send_head(200, {{"ETag", "\"big\""}, {"Connection", "close"}})) ex.send(std::string(rule.size, ' '));
      return;
    case Fault::lying_length:
      note(200);
      // With size 100 and a body of 80 bytes, 50 are sent; with a body of 30 bytes, all 30. Either
      // way the promised 100 are not reached before the drop.
      if (ex.send_head(200, {{"Content-Length", std::to_string(rule.size)}, {"Connection", "close"}}))
        ex.send(body.substr(0, rule.size / 2));
      ex.drop();
      return;
    case Fault::hang_after_headers:
      note(200);
      // One byte more than the body is promised, so even an empty body leaves the client waiting.
      if (ex.send_head(200, {{"Content-Length", std::to_string(body.size() + 1)}, {"Connection", "close"}}))
        while (!ex.stopping() && ex.pause(std::chrono::milliseconds(100))) {}
      return;
    // The tag faults only replace the tag and go on below, so a path without a body still gets
    // 404.
    case Fault::etag_control_byte: tag = "\"a\x01z\""; break;
    case Fault::etag_too_long: tag = "\"" + std::string(255, 't') + "\""; break;
  }
  if (!has_body) {
    note(404);
    ex.respond(404, "not found");
    return;
  }
  // Compared as a whole string: a list of tags or "*" does not match. A missing header gives "",
  // which cannot equal a quoted tag.
  if (req.header("If-None-Match").value_or("") == tag) {
    note(304);
    ex.send_head(304, {{"ETag", tag}, {"Connection", "close"}});
    return;
  }
  note(200);
  ex.respond(200, body, {{"ETag", tag}, {"Content-Type", "application/json"}});
}

}  // namespace kivtest
