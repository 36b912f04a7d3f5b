// The durable whole-file steps under every power cut: what each step does
// through the seam is recorded (kivtest::PowerCutFs), and every tree a cut at
// any point of it could leave must hold the old text or the whole new one at
// the path (the new one once the step said it was done), and nothing else but
// a temporary name that the next run sweeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/planted_faults.h"
#include "core/platform.h"
#include "testsupport/power_cut/power_cut_calls.h"
#include "testsupport/power_cut/power_cut_fs.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::Tree;

const std::string kOld = "old text\n";
const std::string kNew = "new text, longer than the old one\n";

struct Step {
  const char* name;
  bool file_before;  // the path holds kOld before the step
  // Runs the step on the path, writing kNew: true when it said the new text
  // is there to stay.
  std::function<bool(const qv::IFileSystem&, const std::string&)> run;
  bool keeps_old = false;  // done, the path holds kOld (nothing was to be replaced)
};

const std::vector<Step>& steps() {
  static const std::vector<Step> all = {
      {"replace over a file", true,
       [](const qv::IFileSystem& fs, const std::string& path) { return qv::replace_file_durable(fs, path, kNew); }},
      {"replace where none is", false,
       [](const qv::IFileSystem& fs, const std::string& path) { return qv::replace_file_durable(fs, path, kNew); }},
      {"create where none is", false,
       [](const qv::IFileSystem& fs, const std::string& path) {
         return qv::create_file_durable(fs, path, kNew) == qv::CreateFileResult::Created;
       }},
      {"create over a file", true,
       [](const qv::IFileSystem& fs, const std::string& path) {
         return qv::create_file_durable(fs, path, kNew) == qv::CreateFileResult::AlreadyThere;
       },
       true},
  };
  return all;
}

struct Cuts {
  std::size_t states = 0;
  std::vector<std::string> failures;  // each failing state, with what failed
};

// Runs the step under the recorder and checks every tree a cut could leave.
Cuts every_cut(const Step& step) {
  const kivtest::SyncsSkipped no_waits;
  kivtest::TempDir tmp(kivtest::power_cut_work_base());
  const std::string root = tmp.sub("w");
  if (step.file_before)
    tmp.write("w/f.txt", kOld);
  else
    tmp.write("w/other.txt", "");
  const Tree before = kivtest::read_tree(root);
  kivtest::PowerCutFs fs(root);
  const bool done = step.run(fs, root + "/f.txt");
  EXPECT_TRUE(done) << step.name;
  Cuts cuts;
  for (const kivtest::PowerCutState& s : kivtest::power_cut_states(before, fs.changes())) {
    ++cuts.states;
    const auto it = s.tree.find("f.txt");
    const std::string held = it == s.tree.end() ? "(none)" : it->second.bytes;
    const bool is_old = step.file_before ? held == kOld : held == "(none)";
    std::string failed;
    if (!is_old && held != kNew) failed = "the path holds " + held;
    if (done && s.after_all && held != (step.keeps_old ? kOld : kNew))
      failed = "after the step was done the path holds " + held;
    for (const auto& [path, node] : s.tree)
      if (path != "f.txt" && path != "other.txt" && !kivtest::leftover_name(path)) failed = "a stray " + path;
    if (!failed.empty())
      cuts.failures.push_back(std::string(step.name) + ", cut after " + std::to_string(s.point) + " changes (" + s.how +
                              "): " + failed);
  }
  return cuts;
}

TEST(PowerCutDurable, EveryCutLeavesTheOldTextOrTheWholeNewOne) {
  for (const Step& step : steps()) {
    const Cuts cuts = every_cut(step);
    // The old file, and at least the temporary file written and renamed.
    EXPECT_GT(cuts.states, 1u) << step.name;
    EXPECT_TRUE(cuts.failures.empty()) << cuts.failures.size() << " of " << cuts.states << " states failed, the first: "
                                       << (cuts.failures.empty() ? "" : cuts.failures[0]);
  }
}

// The test of the test: without the folder's sync after the rename, a cut
// after the replacement said it was done can bring the old file back.
TEST(PowerCutDurable, AReplacementLeftUnsyncedIsCaught) {
  if (!qv::plant_fault(qv::PlantedFault::None)) GTEST_SKIP() << "this build cannot plant faults";
  ASSERT_TRUE(qv::plant_fault(qv::PlantedFault::ReplaceFolderUnsynced));
  const Cuts cuts = every_cut(steps()[0]);
  qv::plant_fault(qv::PlantedFault::None);
  EXPECT_FALSE(cuts.failures.empty()) << "no state of " << cuts.states << " failed";
}

}  // namespace
