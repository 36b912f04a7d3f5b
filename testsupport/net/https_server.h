// Local HTTPS servers on 127.0.0.1 for network tests.
//
// A server listens on a free port of 127.0.0.1 and answers every connection
// on its own thread: it completes the TLS handshake with a certificate of the
// test authority (testsupport/certs), reads one HTTP/1.1 request, records it,
// and hands it to the test's handler, which writes the answer. Handlers may
// answer in whole (`respond`), or write the status line, headers and body
// piece by piece, pause between pieces, drop the connection, or break the TLS
// stream, so a test can play any server behaviour a transport must survive.
//
// The transports trust the test authority only after `trust_test_ca()`, which
// adds it to Qt's default TLS configuration of the test process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivtest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server read it from the wire.
struct HttpRequest {
  std::string method;   // "GET", "POST", ...
  std::string target;   // "/v1/reports?x=1"
  std::string version;  // "HTTP/1.1"
  HeaderList headers;   // in the order sent, names as sent
  std::string body;     // by Content-Length (chunked bodies are not read)

  // The value of the first header of that name (names compared without case).
  std::optional<std::string> header(std::string_view name) const;
  bool has(std::string_view name) const { return header(name).has_value(); }
  // The path part of the target (before any "?").
  std::string path() const;
};

// The standard reason phrase of a status code ("OK", "Not Found", ...).
std::string reason_phrase(int status);

// The server side of one connection, handed to a handler.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  virtual const HttpRequest& request() const = 0;

  // A whole answer: status line, Content-Length, "Connection: close", the
  // extra headers, then the body.
  virtual bool respond(int status, std::string_view body = {}, const HeaderList& extra = {}) = 0;
  // The status line and headers exactly as given (no Content-Length added),
  // then the blank line. The body follows through send().
  virtual bool send_head(int status, const HeaderList& headers) = 0;
  // Raw bytes into the TLS stream; false once the peer has gone.
  virtual bool send(std::string_view bytes) = 0;
  // Sends the bytes in pieces of `piece` bytes with a pause after each.
  virtual bool drip(std::string_view bytes, std::size_t piece, std::chrono::milliseconds pause) = 0;
  // Waits; returns early (false) when the server is being stopped.
  virtual bool pause(std::chrono::milliseconds how_long) = 0;
  // Closes the TCP connection at once, without the TLS goodbye.
  virtual void drop() = 0;
  // Writes bytes that are no TLS record into the connection and drops it.
  virtual void break_tls() = 0;
  // True once the server is being stopped.
  virtual bool stopping() const = 0;
};

using Handler = std::function<void(HttpExchange&)>;

// A handler that dispatches on method and path (the query is ignored):
// exact paths first, then the longest matching prefix; anything else gets
// 404. Fake servers of the maker's protocols are built from these.
class Routes {
 public:
  Routes& on(std::string method, std::string path, Handler handler);
  Routes& on_prefix(std::string method, std::string prefix, Handler handler);
  operator Handler() const;  // NOLINT: used where a Handler is wanted

 private:
  struct Route {
    std::string method, path;
    bool prefix;
    Handler handler;
  };
  std::vector<Route> routes_;
};

enum class ServerCert {
  Trusted,    // signed by the test authority
  Untrusted,  // signed by an authority that nobody trusts
};

class HttpsServer {
 public:
  explicit HttpsServer(Handler handler, ServerCert cert = ServerCert::Trusted);
  ~HttpsServer();  // stops accepting, ends every connection, joins its threads
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const;
  std::string origin() const;                    // "https://127.0.0.1:PORT"
  std::string url(std::string_view path) const;  // origin() + path

  void set_handler(Handler handler);

  // Requests read so far, in order of arrival.
  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;
  // TCP connections accepted so far (also those whose handshake failed).
  int connection_count() const;
  // TLS handshakes that failed (for instance the client refused the certificate).
  int failed_handshakes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A port of 127.0.0.1 on which nothing listens (bound and released at once).
int closed_port();

// PEM file of the test authority and its text.
std::string test_ca_path();
std::string test_ca_pem();

// Adds the test authority to Qt's default TLS configuration of this process,
// so that transports trust the servers above. Idempotent.
void trust_test_ca();

}  // namespace kivtest
