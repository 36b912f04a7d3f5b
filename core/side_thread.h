// Work done beside the calling thread: the reader's stretches and its reading
// of the text after a kept table, the writer's checks, copies and syncs that
// run while it writes, and the lua5.1 check's trace of the old file.
//
// A SideThread runs one task on a thread of its own and joins it when asked
// or when it goes; where no thread can be had, the task runs at once on the
// calling thread, or not at all when the owner does that part itself. A
// Pending is a value made that way. Declare either after the fields its task
// fills, so that it is joined before they go.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace qv {

class SideThread {
 public:
  // What start does when no thread can be had.
  enum class Otherwise { RunHere, Skip };

  SideThread() = default;
  explicit SideThread(std::function<void()> task, Otherwise otherwise = Otherwise::RunHere) {
    start(std::move(task), otherwise);
  }
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;
  ~SideThread() { wait(); }

  // Starts the task on a thread of its own: true when it runs there. Called
  // once, from the owner's thread.
  bool start(std::function<void()> task, Otherwise otherwise = Otherwise::RunHere) {
    task_ = std::move(task);
    try {
      thread_ = std::thread([this] { task_(); });
      return true;
    } catch (const std::system_error&) {}
    if (otherwise == Otherwise::RunHere) task_();
    return false;
  }
  // Returns once the task has run (at once when it ran here or never started).
  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  // Whether the task runs, or ran, on a thread not yet joined.
  bool started() const { return thread_.joinable(); }

  // Starts a task that may outlive its caller: its thread is let go, and
  // ends when the task does, or with the process. Everything the task uses
  // must live as long as it runs (captured by value or held shared). False
  // when no thread can be had: the task has not run, and the caller does
  // that part itself. The program's two such tasks: the mapping-in of the
  // heap's kept room (core/memory_room.cpp), and the helpers that sync made
  // folders side by side (core/saved_vars_folders.cpp), which find nothing
  // left to do when they start after their caller returned.
  static bool let_go(std::function<void()> task) {
    try {
      std::thread(std::move(task)).detach();
      return true;
    } catch (const std::system_error&) {}
    return false;
  }

 private:
  std::function<void()> task_;
  std::thread thread_;
};

// A value made on a thread of its own (or at once when no thread can be had);
// get() waits for it and gives it, or throws what making it threw. What make
// reads must stay as it is until then.
template <typename T>
class Pending {
 public:
  explicit Pending(std::function<T()> make) : make_(std::move(make)) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  const T& get() {
    thread_.wait();
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }

 private:
  void run() {
    try {
      value_.emplace(make_());
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  const std::function<T()> make_;
  std::optional<T> value_;
  std::exception_ptr error_;
  // Declared last: started after the fields above exist.
  SideThread thread_{[this] { run(); }};
};

}  // namespace qv
