// Two processes sending plans into the same game at once: each send holds
// the plans file's lock from reading to writing, so every plan reported as
// sent is in the file.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addon_game.h"
#include "plan_builders.h"
#include "plans/send_plans.h"
#include "testsupport/fixed_clock.h"

TEST(PlansCrossProcess, TwoSendingLoopsKeepEveryPlan) {
  plantest::Game g;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (const char* who : {"a", "b"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      const auto fs = qv::make_real_file_system();
      kivtest::FixedClock clock;
      int sent = 0;
      for (int i = 0; i < 20; i++) {
        const std::string id = std::string(who) + std::to_string(i);
        if (kiv::send_plan_to_game(*fs, g.install(), plantest::leveling(id.c_str()), clock).ok) sent++;
      }
      _exit(sent);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  int sent = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    sent += WEXITSTATUS(status);
  }
  EXPECT_EQ(sent, 40);
  const auto fs = qv::make_real_file_system();
  EXPECT_EQ(kiv::plans_in_game(*fs, g.install(), qv::Flavor::Forever).rows.size(), 40u);
}
