#include "ui/window_handover.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace kivui {

namespace {

// Room for a socket path in sockaddr_un, with its terminating zero.
constexpr int kMaxSocketPath = 107;
// A request is one short line; anything longer is not ours.
constexpr qint64 kMaxRequest = 16;
// How long a start waits for the answer of a holder that took its connection.
constexpr int kAnswerWaitMs = 15000;

// Whether the process at the other end of a connected local socket runs as
// this user.
bool peer_is_this_user(const QLocalSocket& socket) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return false;
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace

WindowHandover::WindowHandover(const QString& data_dir) {
  if (data_dir.isEmpty()) return;
  const QString path = data_dir + QStringLiteral("/kiv-window.sock");
  if (path.toLocal8Bit().size() <= kMaxSocketPath) socket_path_ = path;
  lock_ = std::make_unique<QLockFile>(data_dir + QStringLiteral("/kiv-window.lock"));
  lock_->setStaleLockTime(0);
}

WindowHandover::~WindowHandover() {
  if (server_ != nullptr) {
    server_->close();
    delete server_;
  }
}

WindowHandover::Claim WindowHandover::claim(int wait_ms) {
  if (!lock_) return Claim::Alone;
  if (lock_->tryLock(0)) return Claim::First;
  if (socket_path_.isEmpty()) return Claim::Alone;
  return ask_to_show(wait_ms) ? Claim::HandedOver : Claim::Alone;
}

bool WindowHandover::ask_to_show(int wait_ms) {
  QDeadlineTimer deadline(wait_ms);
  QLocalSocket socket;
  // The holder may still be starting and not listen yet: try again briefly.
  while (true) {
    socket.connectToServer(socket_path_);
    if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) break;
    socket.abort();
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  // The holder took the connection, so it is alive; its event loop may still
  // be busy building its pages. Give its answer longer than the connect, so
  // that a slow holder does not end with two windows.
  deadline = QDeadlineTimer(qMax(wait_ms, kAnswerWaitMs));
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
    return false;
  }
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (deadline.hasExpired()) return false;
    if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
      return false;
    }
    answer += socket.read(kMaxRequest);
    if (answer.size() > kMaxRequest) return false;
  }
  socket.disconnectFromServer();
  return answer == kAnswer;
}

bool WindowHandover::listen(std::function<void()> show) {
  if (!lock_ || !lock_->isLocked() || socket_path_.isEmpty() || server_ != nullptr) return false;
  show_ = std::move(show);
  server_ = new QLocalServer;
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file there is left from a run that ended.
  QLocalServer::removeServer(socket_path_);
  if (!server_->listen(socket_path_)) {
    delete server_;
    server_ = nullptr;
    return false;
  }
  QObject::connect(server_, &QLocalServer::newConnection, server_, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
  return true;
}

void WindowHandover::serve(QLocalSocket* socket) {
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  if (!peer_is_this_user(*socket)) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  // A peer that says nothing is dropped after a while.
  QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
    QByteArray got = socket->property("kiv_request").toByteArray();
    got += socket->read(kMaxRequest);
    if (got.size() > kMaxRequest) {
      socket->abort();
      return;
    }
    if (!got.contains('\n')) {
      socket->setProperty("kiv_request", got);
      return;
    }
    if (got == kRequest) {
      socket->write(kAnswer);
      socket->flush();
      if (show_) show_();
    }
    socket->disconnectFromServer();
  });
}

}  // namespace kivui
