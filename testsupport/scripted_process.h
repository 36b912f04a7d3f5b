// A game process whose running() answers follow a script: the nth call gets
// the nth answer, and once the script is used up the last answer repeats
// (false for an empty script). Safe to call from several threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"

namespace kivtest {

class ScriptedProcess final : public qv::IWowProcess {
 public:
  // Always the same answer.
  explicit ScriptedProcess(bool always = false) : answers_{always} {}
  explicit ScriptedProcess(std::vector<bool> answers) : answers_(std::move(answers)) {}

  // Not running for the first n calls, running from call n + 1 on (the game
  // "starts meanwhile").
  static ScriptedProcess true_after(int n) {
    std::vector<bool> a(n > 0 ? static_cast<std::size_t>(n) : 0, false);
    a.push_back(true);
    return ScriptedProcess(std::move(a));
  }
  // Running for the first n calls, then not (the game "quits meanwhile").
  static ScriptedProcess false_after(int n) {
    std::vector<bool> a(n > 0 ? static_cast<std::size_t>(n) : 0, true);
    a.push_back(false);
    return ScriptedProcess(std::move(a));
  }

  bool running(const std::string& game_folder) const override {
    int i = calls_.fetch_add(1);
    if (answers_.empty()) return false;
    std::size_t at = static_cast<std::size_t>(i);
    return at < answers_.size() ? answers_[at] : answers_.back();
  }
  int calls() const { return calls_.load(); }

 private:
  std::vector<bool> answers_;
  mutable std::atomic<int> calls_{0};
};

}  // namespace kivtest
