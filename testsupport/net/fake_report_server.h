// A fake of the maker's report server on a local HTTPS server: report batches
// (POST /v1/reports), ticket status lookups (GET /v1/status/<install id>) and
// the install count (POST /v1/install). It checks what the program must send,
// keeps the items it took by their "id" (a resent item gets its old ticket),
// and plays the failures a test asks for. Every check that failed is kept in
// problems() so a test can show that the program spoke the protocol.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/net/https_server.h"

namespace kivtest {

class FakeReportServer {
 public:
  // One scripted answer to a batch post.
  struct Answer {
    Answer(int s = 200, std::string b = {}, bool h = false) : status(s), body(std::move(b)), hang(h) {}
    int status = 200;
    std::string body;   // used for statuses other than 200
    bool hang = false;  // no answer until the server stops
  };
  // One ticket of a status answer.
  struct Status {
    std::string ticket;
    std::string status;
    std::string fixed_in;  // left out when empty
    std::string reply;     // left out when empty
  };
  // What the status lookup answers besides the normal answer.
  enum class StatusMode { Normal, NoContent204, Error500, NotJson, TooMany201, Object, Hang };

  explicit FakeReportServer(std::string key = "ds-upload-shared-k4");
  ~FakeReportServer();

  std::string origin() const;
  std::string reports_url() const;  // origin + "/v1/reports"
  std::string install_url() const;  // origin + "/v1/install"

  // ---- batches ----
  // Answers for the next posts, in order; afterwards the normal answer.
  void script(std::vector<Answer> answers);
  // A batch holding an item whose JSON is longer than this gets 413.
  void set_item_limit(std::size_t bytes);
  // The normal 200 answer padded beyond 65536 bytes.
  void set_oversized_answers(bool on);
  // Report id -> ticket name of every report taken, and the number of posts.
  std::map<std::string, std::string> tickets() const;
  // The items taken, in order of first arrival, as the JSON the fake read.
  std::vector<std::string> item_ids() const;
  std::vector<std::string> batch_bodies() const;  // every batch body received
  int posts() const;

  // ---- status lookups ----
  void set_statuses(const std::string& install_id, std::vector<Status> statuses);
  void set_status_mode(StatusMode mode);
  int lookups() const;

  // ---- install count ----
  // 200, 204, 300, 500 ...; 0 hangs.
  void set_install_status(int status);
  // While held, an install post waits (its body already recorded) and is
  // answered once released.
  void hold_install(bool on);
  int install_posts() const;
  std::vector<std::string> install_bodies() const;

  // Protocol faults the fake saw ("batch without key", ...).
  std::vector<std::string> problems() const;
  // Every request, in order.
  std::vector<HttpRequest> requests() const;

 private:
  void on_batch(HttpExchange& ex);
  void on_status(HttpExchange& ex);
  void on_install(HttpExchange& ex);
  void problem(std::string what);

  const std::string key_;
  mutable std::mutex mu_;
  std::deque<Answer> script_;
  std::size_t item_limit_ = 0;
  bool oversized_ = false;
  std::map<std::string, std::string> tickets_;
  std::vector<std::string> ids_;
  std::vector<std::string> bodies_;
  int posts_ = 0;
  int next_ticket_ = 1;
  std::map<std::string, std::vector<Status>> statuses_;
  StatusMode status_mode_ = StatusMode::Normal;
  int lookups_ = 0;
  int install_status_ = 200;
  std::atomic<bool> install_held_{false};
  std::vector<std::string> install_bodies_;
  std::vector<std::string> problems_;
  std::unique_ptr<HttpsServer> server_;
};

}  // namespace kivtest
