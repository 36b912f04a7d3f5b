// One window per user: the first window instance holds the lock file
// "kiv-window.lock" in the data folder and listens on the local socket
// "kiv-window.sock" beside it; a later window start asks it to show its
// window and then ends. The data folder is the user's own (mode 0700) and
// the listener also checks that the peer runs as the same user.
//
// Background instances do not take part: they keep their own lock.
#pragma once

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kivui {

class WindowHandover {
 public:
  enum class Claim {
    First,       // this process holds the window lock; call listen()
    HandedOver,  // a running window instance took the request to show its window
    Alone,       // neither: no data folder, or the running instance did not answer
  };

  // data_dir: the program's data folder (it must exist); empty = none.
  explicit WindowHandover(const QString& data_dir);
  ~WindowHandover();
  WindowHandover(const WindowHandover&) = delete;
  WindowHandover& operator=(const WindowHandover&) = delete;

  // Takes the window lock (no wait; a lock of a process that is gone is
  // taken over), or else asks its holder to show its window: waits at most
  // wait_ms for the holder to take the connection, and then at most 15 s
  // (or wait_ms when longer) for its answer.
  Claim claim(int wait_ms = 3000);

  // After claim() gave First: listens for later starts; show runs on this
  // thread for each request. False when the socket cannot be set up (later
  // starts then open their own window).
  bool listen(std::function<void()> show);

  // The socket path, empty when the data folder's path is too long for one.
  const QString& socket_path() const { return socket_path_; }

  // The request and the answer on the socket.
  static constexpr char kRequest[] = "show\n";
  static constexpr char kAnswer[] = "ok\n";

 private:
  void serve(QLocalSocket* socket);
  bool ask_to_show(int wait_ms);

  QString socket_path_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;  // owned
  std::function<void()> show_;
};

}  // namespace kivui
