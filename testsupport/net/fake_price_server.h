// A local fake of the maker's price server on 127.0.0.1 (HTTPS, test
// authority): the version-1 house list and house tables, the version-2
// houses, summaries, item histories, catalog and icon list of a region.
//
// The test sets the body of each path; every body has an entity tag that
// changes with it, and a request whose "If-None-Match" equals the tag gets
// 304. A path without a body gets 404. A request without the User-Agent
// "dovrane-kiv/0.9.0" or "Accept: application/json" gets 400 and a mark in
// the log. Per path the test can switch on a fixed status or a misbehaviour
// (oversized bodies, a lying Content-Length, a hang, broken entity tags).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/net/https_server.h"

namespace kivtest {

class FakePriceServer {
 public:
  enum class Fault {
    none,
    status,              // answer with `status` (304 without a condition, 404, 429, 500, ...)
    big_with_length,     // a 200 body of `size` bytes with its Content-Length
    big_without_length,  // a 200 body of `size` bytes, no Content-Length, ended by closing
    lying_length,        // Content-Length says `size` bytes, the body is shorter, then the connection ends
    hang_after_headers,  // headers with Content-Length, then nothing until the server stops
    etag_control_byte,   // the body with an entity tag holding a control byte
    etag_too_long,       // the body with an entity tag of 257 bytes
  };

  FakePriceServer();
  ~FakePriceServer();
  FakePriceServer(const FakePriceServer&) = delete;
  FakePriceServer& operator=(const FakePriceServer&) = delete;

  std::string origin() const;  // "https://127.0.0.1:PORT": the price endpoint for tests
  std::string url(std::string_view path) const;

  // Paths of the requests the server knows.
  static std::string v1_houses_path(std::string_view region);
  static std::string v1_house_path(std::string_view region, std::string_view house);
  static std::string houses_path(std::string_view region);
  static std::string summary_path(std::string_view region, std::string_view house);
  static std::string history_path(std::string_view region, std::string_view house, long long item);
  static std::string catalog_path(std::string_view region);
  static std::string icons_path(std::string_view region);

  // The body served at path (and its entity tag, derived from the body).
  void set_body(const std::string& path, std::string body);
  void remove_body(const std::string& path);
  std::string etag_of(const std::string& path) const;  // empty when the path has no body
  // A misbehaviour of one path; Fault::none switches it off.
  void set_fault(const std::string& path, Fault fault, int status = 0, std::size_t size = 0);

  // Requests that reached the server, in order.
  std::vector<HttpRequest> requests() const;
  // Requests of one path (query ignored), of every path.
  std::size_t count(std::string_view path) const;
  std::size_t request_count() const;
  // One line per request: "GET PATH STATUS", with " bad-headers" for a
  // request that lacked the program's User-Agent or Accept header.
  std::vector<std::string> log() const;
  std::size_t bad_header_count() const;

 private:
  struct Rule {
    Fault fault = Fault::none;
    int status = 0;
    std::size_t size = 0;
  };
  struct State {
    mutable std::mutex mu;
    std::map<std::string, std::string> bodies;
    std::map<std::string, Rule> rules;
    std::vector<std::string> log;
    std::size_t bad_headers = 0;
  };
  static void handle(State& state, HttpExchange& ex);

  std::shared_ptr<State> state_;
  std::unique_ptr<HttpsServer> server_;
};

}  // namespace kivtest
