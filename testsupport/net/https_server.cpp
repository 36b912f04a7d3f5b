/*
 * Runs a small HTTP/1.1 server over TLS on the loopback address. An acceptor thread starts one
 * thread per connection, which shakes hands, reads a single request, records it, lets the handler
 * answer through an Exchange and closes. The threads share a State: its mutex guards the handler,
 * the request record and the thread list, while atomics hold the stop flag and the counters. Waits
 * are cut into short slices, because the destructor raises the flag and then joins every thread.
 * The Qt application and the TLS backend must be ready before the first connection thread runs.
 */
#include "testsupport/net/https_server.h"

#include <QByteArray>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testsupport/qt/qt_app.h"

#ifndef KIV_TEST_CERT_DIR
#error "KIV_TEST_CERT_DIR must name testsupport/certs"
#endif

namespace kivtest {

namespace {

constexpr int kSlice = 50;                 // ms between looks at the stop flag
constexpr int kIdleLimit = 10000;          // ms a connection may stay silent
constexpr std::size_t kHeadLimit = 65536;  // bytes of request head accepted

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Throws with the path in the message, so a missing file is reported here and not later as a
// failed handshake.
QByteArray read_whole(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read test certificate " + path);
  return f.readAll();
}

std::string cert_path(const char* name) { return std::string(KIV_TEST_CERT_DIR) + "/" + name; }

}  // namespace

// Names are compared without regard to case, and the first of several equal headers wins.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  const std::string want = lower(name);
  for (const auto& [n, v] : headers)
    if (lower(n) == want) return v;
  return std::nullopt;
}

// Without a "?" find() gives npos, and substr() then returns the whole target.
std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

// The map is built once, and C++ makes that initialisation thread-safe, which matters as
// connection threads call this at the same time. An unlisted code such as 418 gets "Status", so
// the status line keeps its three parts.
std::string reason_phrase(int status) {
  static const std::map<int, std::string> phrases = {{200, "OK"},
                                                     {201, "Created"},
                                                     {204, "No Content"},
                                                     {301, "Moved Permanently"},
                                                     {302, "Found"},
                                                     {303, "See Other"},
                                                     {304, "Not Modified"},
                                                     {307, "Temporary Redirect"},
                                                     {308, "Permanent Redirect"},
                                                     {400, "Bad Request"},
                                                     {401, "Unauthorized"},
                                                     {403, "Forbidden"},
                                                     {404, "Not Found"},
                                                     {409, "Conflict"},
                                                     {413, "Payload Too Large"},
                                                     {429, "Too Many Requests"},
                                                     {500, "Internal Server Error"},
                                                     {502, "Bad Gateway"},
                                                     {503, "Service Unavailable"}};
  auto it = phrases.find(status);
  return it == phrases.end() ? std::string("Status") : it->second;
}

Routes& Routes::on(std::string method, std::string path, Handler handler) {
  routes_.push_back({std::move(method), std::move(path), false, std::move(handler)});
  return *this;
}

Routes& Routes::on_prefix(std::string method, std::string prefix, Handler handler) {
  routes_.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
  return *this;
}

// The returned handler owns a copy of the routes, so a temporary Routes can be passed straight to
// the server.
Routes::operator Handler() const {
  return [routes = routes_](HttpExchange& ex) {
    const std::string path = ex.request().path();
    const Route* best = nullptr;
    for (const Route& r : routes) {
      // A route with another method is passed over, so a known path asked with the wrong method
      // ends in the 404 below.
      if (r.method != ex.request().method) continue;
      // An exact path ends the search at once and beats every prefix, wherever it stands in the
      // list.
      if (!r.prefix && r.path == path) {
        best = &r;
        break;
      }
      // The longest prefix wins: for "/v1/prices/eu", "/v1/prices/" beats "/v1/". Of two equal
      // ones the first added stays, since only a longer one replaces it.
      if (r.prefix && path.compare(0, r.path.size(), r.path) == 0 && (!best || best->path.size() < r.path.size()))
        best = &r;
    }
    if (best)
      best->handler(ex);
    else
      ex.respond(404, "not found", {});
  };
}

// The descriptor, port, certificate and key are set before the acceptor starts and not changed
// while threads run, so they are read without the lock.
struct HttpsServer::State {
  int listen_fd = -1;
  int port = 0;
  ServerCert cert_kind = ServerCert::Trusted;
  QSslCertificate cert;
  QSslKey key;
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};
  std::atomic<int> failed_handshakes{0};

  mutable std::mutex mu;
  // Held by shared_ptr so that a connection can keep the handler it is running while set_handler()
  // puts in another.
  std::shared_ptr<Handler> handler;
  std::vector<HttpRequest> requests;
  std::vector<std::thread> threads;
  std::thread acceptor;

  void accept_loop();
  void serve(int fd);
};

namespace {

// Lives on the stack of serve() and keeps references to its socket and request, so a handler must
// not keep it after returning. Once gone_ is set it stays set, and later sends fail without
// touching the socket.
class Exchange final : public HttpExchange {
 public:
  Exchange(QSslSocket& sock, const HttpRequest& req, const std::atomic<bool>& stopping)
      : sock_(sock), req_(req), stopping_(stopping) {}

  const HttpRequest& request() const override { return req_; }

  // The headers in extra are added after the two written here and do not replace them.
  bool respond(int status, std::string_view body, const HeaderList& extra) override {
    HeaderList h;
    h.emplace_back("Content-Length", std::to_string(body.size()));
    h.emplace_back("Connection", "close");
    h.insert(h.end(), extra.begin(), extra.end());
    return send_head(status, h) && send(body);
  }

  // Adds no headers of its own, so a test can send a false length or none at all.
  bool send_head(int status, const HeaderList& headers) override {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    for (const auto& [n, v] : headers) head += n + ": " + v + "\r\n";
    head += "\r\n";
    return send(head);
  }

  // write() only fills Qt's buffer; this thread runs no event loop, so flush() has to push the
  // bytes out. True means they were handed to the system, not that the peer has read them.
  bool send(std::string_view bytes) override {
    if (gone_) return false;
    if (!bytes.empty() && sock_.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) {
      gone_ = true;
      return false;
    }
    return flush();
  }

  bool drip(std::string_view bytes, std::size_t piece, std::chrono::milliseconds wait) override {
    // A piece of 0 would never move the loop forward. Five bytes in pieces of 2 go out as 2, 2 and
    // 1, with a wait after each, the last included.
    if (piece == 0) piece = 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      if (!send(bytes.substr(at, piece))) return false;
      if (!pause(wait)) return false;
    }
    return true;
  }

  // Sleeps at most one slice at a time, so a stop is seen within about 50 ms: a pause of 120 ms
  // sleeps roughly 50, 50 and 20. The extra millisecond makes up for the cast rounding down, which
  // would otherwise turn the last fraction into sleeps of zero length.
  bool pause(std::chrono::milliseconds how_long) override {
    auto until = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < until) {
      if (stopping_) return false;
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
          std::chrono::milliseconds(kSlice),
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
              std::chrono::milliseconds(1)));
    }
    return !stopping_;
  }

  // abort() closes at once and throws away unsent data, so the client sees the connection end in
  // the middle of an answer.
  void drop() override {
    if (gone_) return;
    gone_ = true;
    sock_.abort();
  }

  void break_tls() override {
    if (gone_) return;
    // Earlier data goes out first, so the damage starts at a record boundary. The junk is then
    // written to the descriptor itself, past Qt, which would have encrypted it. Its header
    // announces 0x20 = 32 bytes, just the length of the text, and sizeof less 1 leaves out the
    // closing zero.
    flush();
    // A TLS application-data record header followed by bytes that are no
    // valid record: the peer's TLS layer must refuse it.
    static const char junk[] = "\x17\x03\x03\x00\x20this is not a valid TLS record!!";
    ::send(static_cast<int>(sock_.socketDescriptor()), junk, sizeof junk - 1, MSG_NOSIGNAL);
    drop();
  }

  bool stopping() const override { return stopping_; }

  bool gone() const { return gone_; }

 private:
  // Waits for both buffers: plain bytes not yet encrypted and encrypted bytes not yet written. A
  // slice that times out only means a slow reader. Such slices add up over the call, and the 201st
  // passes kIdleLimit and gives up; a stop gives up at the first one.
  bool flush() {
    int waited = 0;
    while (sock_.bytesToWrite() > 0 || sock_.encryptedBytesToWrite() > 0) {
      if (sock_.state() != QAbstractSocket::ConnectedState) {
        gone_ = true;
        return false;
      }
      if (!sock_.waitForBytesWritten(kSlice)) {
        if (sock_.error() != QAbstractSocket::SocketTimeoutError) {
          gone_ = true;
          return false;
        }
        waited += kSlice;
        if (waited > kIdleLimit || stopping_) {
          gone_ = true;
          return false;
        }
      }
    }
    return true;
  }

  QSslSocket& sock_;
  const HttpRequest& req_;
  const std::atomic<bool>& stopping_;
  bool gone_ = false;
};

// Waits for more bytes in short slices; false on close, stop or a long silence.
bool wait_more(QSslSocket& sock, const std::atomic<bool>& stopping) {
  // The count starts again with each call, so the limit is on silence and not on the length of the
  // whole request.
  for (int waited = 0; waited < kIdleLimit; waited += kSlice) {
    if (stopping) return false;
    if (sock.waitForReadyRead(kSlice)) return true;
    if (sock.state() != QAbstractSocket::ConnectedState) return false;
  }
  return false;
}

// Takes the request line and headers, each ended by CRLF, and returns false for a line it cannot
// split.
bool parse_head(const std::string& head, HttpRequest& req) {
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  // Split at the first and the last space, so a target holding a space stays whole. With a single
  // space both positions are the same and the line is refused.
  std::size_t a = first.find(' ');
  std::size_t b = first.rfind(' ');
  if (a == std::string::npos || b == a) return false;
  req.method = first.substr(0, a);
  req.target = first.substr(a + 1, b - a - 1);
  req.version = first.substr(b + 1);
  std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    at = end + 2;
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    req.headers.emplace_back(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
  }
  return true;
}

}  // namespace

void HttpsServer::State::accept_loop() {
  while (!stopping) {
    pollfd p{listen_fd, POLLIN, 0};
    // The time-out brings the loop back to the stop flag; a blocking accept() could keep the
    // destructor waiting forever.
    int r = ::poll(&p, 1, kSlice);
    if (r <= 0) continue;
    int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    // Counted before the handshake, so connection_count() includes connections that fail it.
    ++connections;
    std::lock_guard<std::mutex> lock(mu);
    // Finished threads stay in the list until the destructor joins them.
    threads.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsServer::State::serve(int fd) {
  // The socket is made on the thread that uses it, since a Qt socket belongs to the thread it was
  // created on.
  QSslSocket sock;
  // On success the socket owns the descriptor and closes it; on failure it is still ours to close.
  if (!sock.setSocketDescriptor(fd)) {
    ::close(fd);
    return;
  }
  sock.setLocalCertificate(cert);
  sock.setPrivateKey(key);
  sock.setPeerVerifyMode(QSslSocket::VerifyNone);
  sock.startServerEncryption();
  // A refused certificate, a silent client and a server stop in mid-handshake all leave through
  // this branch and count as failed handshakes.
  for (int waited = 0; !sock.isEncrypted(); waited += kSlice) {
    if (stopping || waited > kIdleLimit || sock.state() != QAbstractSocket::ConnectedState) {
      ++failed_handshakes;
      sock.abort();
      return;
    }
    sock.waitForEncrypted(kSlice);
  }

  std::string data;
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each read, so the head can pass the limit by what one read brings.
    if (data.size() > kHeadLimit) return sock.abort();
    // Reads before it waits, because decrypted bytes may already lie in the buffer, and waiting
    // for new ones could then run into the time-out.
    QByteArray got = sock.readAll();
    if (got.isEmpty() && !wait_more(sock, stopping)) return sock.abort();
    data.append(got.constData(), static_cast<std::size_t>(got.size()));
  }
  HttpRequest req;
  // The 2 keeps the CRLF of the last header line and leaves out the empty line after it.
  if (!parse_head(data.substr(0, head_end + 2), req)) return sock.abort();
  // The reads may have brought the start of the body along with the head; it is kept here.
  std::string body = data.substr(head_end + 4);
  std::size_t want = 0;
  // The body is measured by Content-Length alone; without that header, or with one that is no
  // number, it is empty.
  if (auto cl = req.header("Content-Length")) want = std::strtoull(cl->c_str(), nullptr, 10);
  while (body.size() < want) {
    QByteArray got = sock.readAll();
    if (got.isEmpty() && !wait_more(sock, stopping)) return sock.abort();
    body.append(got.constData(), static_cast<std::size_t>(got.size()));
  }
  req.body = body.substr(0, want);

  std::shared_ptr<Handler> h;
  {
    // Recorded before the handler runs, so a test can see a request whose answer still hangs. The
    // handler is copied out and called without the lock, since it may run for long.
    std::lock_guard<std::mutex> lock(mu);
    requests.push_back(req);
    h = handler;
  }
  Exchange ex(sock, req, stopping);
  if (h && *h)
    (*h)(ex);
  else
    ex.respond(500, "no handler", {});
  // The handler dropped the connection or the peer is lost, so there is no orderly close to make.
  if (ex.gone()) return;
  // An orderly close lets the client tell a finished answer from a broken one. It gets about 2
  // seconds before the socket is cut off.
  sock.disconnectFromHost();
  for (int waited = 0; sock.state() != QAbstractSocket::UnconnectedState && waited < 2000; waited += kSlice)
    sock.waitForDisconnected(kSlice);
  sock.abort();
}

namespace {
// The Qt application must exist before the first TLS object is made.
template <class S>
std::shared_ptr<S> new_state() {
  // Must come before make_shared, because the State itself holds a certificate and a key.
  core_app("kiv-tests");
  return std::make_shared<S>();
}
}  // namespace

HttpsServer::HttpsServer(Handler handler, ServerCert cert) : state_(new_state<State>()) {
  // Load the TLS backend here, on the thread that owns the application,
  // before any connection thread needs it.
  if (!QSslSocket::supportsSsl()) throw std::runtime_error("Qt has no TLS backend");
  State& st = *state_;
  st.cert_kind = cert;
  const char* stem = cert == ServerCert::Trusted ? "server" : "untrusted-server";
  st.cert = QSslCertificate(read_whole(cert_path(stem) + ".pem"), QSsl::Pem);
  // The key is read as an elliptic-curve key; one of another type would come out null and be
  // refused below.
  st.key = QSslKey(read_whole(cert_path(stem) + ".key"), QSsl::Ec, QSsl::Pem);
  if (st.cert.isNull() || st.key.isNull()) throw std::runtime_error("test certificate or key not readable");
  st.handler = std::make_shared<Handler>(std::move(handler));

  st.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (st.listen_fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(st.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname() reads back, so several servers
  // can run side by side.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(st.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(st.listen_fd, 64) != 0 ||
      ::getsockname(st.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(st.listen_fd);
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
  }
  st.port = ntohs(addr.sin_port);
  // Started last, when everything the thread reads is set. Clients can connect as soon as the
  // constructor returns, since the socket is already listening.
  st.acceptor = std::thread([s = state_] { s->accept_loop(); });
}

// The order matters: flag, acceptor, descriptor, connections. With the acceptor joined, nobody
// polls the descriptor when it is closed, and the thread list can no longer grow.
HttpsServer::~HttpsServer() {
  State& st = *state_;
  st.stopping = true;
  if (st.acceptor.joinable()) st.acceptor.join();
  ::close(st.listen_fd);
  std::vector<std::thread> threads;
  {
    // The list is moved out and joined without the lock, because a connection thread may still
    // need mu to record its request; joining under the lock would deadlock.
    std::lock_guard<std::mutex> lock(st.mu);
    threads.swap(st.threads);
  }
  for (auto& t : threads) t.join();
}

int HttpsServer::port() const { return state_->port; }

std::string HttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

std::string HttpsServer::url(std::string_view path) const { return origin() + std::string(path); }

// Applies to requests recorded from now on; a handler already running is kept alive by its own
// connection.
void HttpsServer::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->handler = std::make_shared<Handler>(std::move(handler));
}

std::vector<HttpRequest> HttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests;
}

std::size_t HttpsServer::request_count() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests.size();
}

int HttpsServer::connection_count() const { return state_->connections; }

int HttpsServer::failed_handshakes() const { return state_->failed_handshakes; }

// Gives a port nobody listens on: the system picks a free one, its number is read, and the socket
// is closed again. It stays closed only until some program takes it.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string test_ca_path() { return cert_path("test-ca.pem"); }

std::string test_ca_pem() {
  QByteArray pem = read_whole(test_ca_path());
  return std::string(pem.constData(), static_cast<std::size_t>(pem.size()));
}

// Changes the default for the whole process, so it must run before the sockets that rely on it are
// made. call_once adds the certificate a single time; if reading it throws, a later call tries
// again.
void trust_test_ca() {
  core_app("kiv-tests");
  static std::once_flag once;
  std::call_once(once, [] {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificate(QSslCertificate(read_whole(test_ca_path()), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(conf);
  });
}

}  // namespace kivtest
