// install-race: installs in a loop against plan sends, removals and ticket
// writes, to check from the shell that no plan or ticket reported written is
// lost to an install. A child process installs the two payloads in turn into
// every version folder of the game root while this process sends plans (30
// ids in turn, each send with a new title), removes every seventh plan it
// sent right after its send, and writes tickets into "_forever_"; no removal
// of a plan reported sent may be refused, and at the end the files must hold
// the last title sent for each id still sent, no removed plan, and every
// ticket written, and no refused send may show.
//
// With --kills the child kills about half of its installs with SIGKILL at a
// random moment and finishes them now and then as "recover" does, so the
// sends also meet installs that were stopped halfway; the files are read
// after one last recovery, as the player's next start would run it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"
#include "install/addon_installer.h"
#include "install/game_folders.h"
#include "install/qvc/qv_base.h"
#include "install/qvc/qv_lock.h"
#include "install/qvc/qv_txn.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "plans/plan_file.h"
#include "plans/send_plans.h"
#include "reports/tickets_file.h"
#include "testsupport/scripted_process.h"

namespace {

constexpr char kUsage[] =
    "install-race GAME_ROOT PAYLOAD_A PAYLOAD_B BACKUP_ROOT [--sends N] [--installs N] [--kills] [--seed N]";

qv::Value race_plan(const std::string& id, const std::string& title) {
  qv::Table target;
  target.set("kind", "quest");
  target.set("id", 100.0);
  target.set("action", "accept");
  qv::Table step;
  step.set("target", qv::table_value(std::move(target)));
  qv::Table steps;
  steps.set(1.0, qv::table_value(std::move(step)));
  qv::Table t;
  t.set("id", id);
  t.set("type", "leveling");
  t.set("title", title);
  t.set("character", "Racer");
  t.set("realm", "Redwater");
  t.set("flavor", "forever");
  t.set("mode", "replan");
  t.set("keep", "saved");
  t.set("steps", qv::table_value(std::move(steps)));
  return qv::table_value(std::move(t));
}

std::string payload_version(const std::string& payload) {
  char v[64] = "";
  const std::string toc = qv::join_path(payload, "DovraneSuite/DovraneSuite.toc");
  return qv_toc_version(toc.c_str(), v, sizeof v) == QV_OK ? std::string(v) : std::string();
}

// The child: installs the payloads in turn until the stop pipe closes.
// Writes "installs N failed F" and the first failure into out_fd.
[[noreturn]] void install_loop(const std::string& root, const std::vector<qv::WowFlavor>& targets,
                               const std::string payloads[2], const std::string versions[2], const std::string& backups,
                               int max_installs, int stop_fd, int out_fd) {
  // The game check is left out (no game is taken to run): the race is about
  // the plans folder, and a game another program starts must not stop it.
  kivtest::ScriptedProcess wow(false);
  qv::AddonInstaller installer(wow);
  int installs = 0, failed = 0;
  std::string first_failure;
  for (;;) {
    pollfd p{stop_fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 || (max_installs >= 0 && installs >= max_installs)) break;
    const int k = installs % 2;
    const qv::InstallResult r = installer.install(root, targets, {versions[k], payloads[k], backups, ""});
    installs++;
    if (r.code != qv::InstallCode::Installed) {
      failed++;
      if (first_failure.empty()) first_failure = std::to_string(static_cast<int>(r.code)) + " " + r.message;
    }
  }
  const std::string report =
      "installs " + std::to_string(installs) + " failed " + std::to_string(failed) + "\n" + first_failure + "\n";
  (void)!write(out_fd, report.data(), report.size());
  _exit(0);
}

// Finishes what stopped installs left in the root, as "kivtool recover"
// does. Returns whether the root's lock was had.
bool recover(const std::string& root) {
  const int lock = qv_lock_root_wait(root.c_str(), qv_plans_lock_wait_ms());
  if (lock < 0) return false;
  qv_recover_root(root.c_str(), nullptr);
  qv_unlock_root(lock);
  return true;
}

constexpr int kMaxInstallsForAKill = 50;

// The child with --kills: each install in a process of its own, about half
// of them (never the first) killed at a random moment within the mean length
// of the installs that ran to the end, and a recovery after about every
// third. Until one kill has landed, every install after the first is killed
// within the first quarter of that length, and the loop goes on past the
// stop (up to kMaxInstallsForAKill installs), so a slow or busy machine still
// meets a killed install. Writes "installs N failed F killed K recovers R"
// and the first failure of an install that was not killed into out_fd.
[[noreturn]] void killing_install_loop(const std::string& root, const std::vector<qv::WowFlavor>& targets,
                                       const std::string payloads[2], const std::string versions[2],
                                       const std::string& backups, int max_installs, unsigned seed, int stop_fd,
                                       int out_fd) {
  std::mt19937 rng(seed);
  int installs = 0, failed = 0, killed = 0, recovers = 0;
  long usual_ms = 60, finished = 0;  // the mean length of an install that ran to the end
  std::string first_failure;
  for (;;) {
    pollfd p{stop_fd, POLLIN, 0};
    const bool may_stop = killed > 0 || installs >= kMaxInstallsForAKill;
    if ((may_stop && poll(&p, 1, 0) > 0) || (max_installs >= 0 && installs >= max_installs)) break;
    const int k = installs % 2;
    int result[2];
    if (pipe(result) != 0) break;
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      close(result[0]);
      kivtest::ScriptedProcess wow(false);
      const qv::InstallResult r =
          qv::AddonInstaller(wow).install(root, targets, {versions[k], payloads[k], backups, ""});
      const std::string line = std::to_string(static_cast<int>(r.code)) + " " + r.message;
      (void)!write(result[1], line.data(), line.size());
      _exit(static_cast<int>(r.code));
    }
    close(result[1]);
    installs++;
    const auto began = std::chrono::steady_clock::now();
    const bool first_kill = killed == 0;
    const bool kill_it = installs > 1 && (first_kill || rng() % 2 == 0);
    if (kill_it) {
      // Anywhere in an install's usual length, so every step is met.
      const long within = first_kill ? usual_ms / 4 : usual_ms;
      qv_sleep_ms(static_cast<int>(rng() % static_cast<unsigned>(within + 1)));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An install the kill came too late for ran to the end as well.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      const long ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
      usual_ms = finished == 0 ? ms : (usual_ms * finished + ms) / (finished + 1);
      finished++;
    }
    if (WIFSIGNALED(status)) {
      killed++;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed++;
      if (first_failure.empty()) {
        char buf[600];
        const ssize_t n = read(result[0], buf, sizeof buf);
        first_failure = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "status " + std::to_string(status);
      }
    }
    close(result[0]);
    if (rng() % 3 == 0 && recover(root)) recovers++;
  }
  const std::string report = "installs " + std::to_string(installs) + " failed " + std::to_string(failed) + " killed " +
                             std::to_string(killed) + " recovers " + std::to_string(recovers) + "\n" + first_failure +
                             "\n";
  (void)!write(out_fd, report.data(), report.size());
  _exit(0);
}

int cmd_install_race(const kivtool::Args& args) {
  int sends = 520, max_installs = -1, seed = 1;
  kivtool::Options o;
  if (!kivtool::parse_options(args, {.with_value = {"--sends", "--installs", "--seed"}, .lone = {"--kills"}}, o) ||
      o.rest.size() != 4 || !o.read("--sends", sends, kivtool::int_within(1, 1000000)) ||
      !o.read("--installs", max_installs, kivtool::int_within()) || !o.read("--seed", seed, kivtool::int_within()))
    return kivtool::usage_error(kUsage);
  const bool kills = o.has("--kills");
  const kivtool::Args& rest = o.rest;
  const std::string& root = rest[0];
  const std::string payloads[2] = {rest[1], rest[2]};
  const std::string versions[2] = {payload_version(rest[1]), payload_version(rest[2])};
  if (versions[0].empty() || versions[1].empty()) {
    std::cerr << "kivtool: a payload's DovraneSuite.toc has no version\n";
    return 1;
  }
  std::vector<qv::WowFlavor> targets;
  for (qv::Flavor f : {qv::Flavor::ClassicEra, qv::Flavor::Forever})
    if (qv_is_dir(qv::join_path(root, qv::flavor_dir_name(f)).c_str()))
      targets.push_back({f, qv::join_path(root, qv::flavor_dir_name(f))});
  const qv::WowFlavor forever{qv::Flavor::Forever, qv::join_path(root, "_forever_")};
  if (!qv_is_dir(forever.dir.c_str())) {
    std::cerr << "kivtool: " << forever.dir << " is not a folder\n";
    return 1;
  }

  int stop[2], report[2];
  if (pipe(stop) != 0 || pipe(report) != 0) return 1;
  std::cout.flush();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(stop[1]);
    close(report[0]);
    if (kills)
      killing_install_loop(root, targets, payloads, versions, rest[3], max_installs, static_cast<unsigned>(seed),
                           stop[0], report[1]);
    install_loop(root, targets, payloads, versions, rest[3], max_installs, stop[0], report[1]);
  }
  close(stop[0]);
  close(report[1]);

  const auto fs = qv::make_real_file_system();
  const auto clock = qv::make_system_clock();
  const qv::WowInstall install{root, {forever}};
  const auto started = std::chrono::steady_clock::now();
  std::map<std::string, std::string> last_sent;  // id -> title of its last send reported sent
  std::set<std::string> refused_titles;
  int sent = 0, refused = 0, tickets_written = 0, tickets_refused = 0;
  int removals = 0, removals_refused = 0;
  std::set<std::string> removed;  // ids whose last change reported done was a removal
  std::vector<qv::TicketEntry> tickets;
  std::vector<std::string> tickets_kept;  // every ticket of a write reported done
  int status = 0;
  bool child_done = false;
  for (int i = 0; i < sends; i++) {
    // With a count of installs, the sends stop once they are done.
    if (max_installs >= 0 && i % 50 == 0 && waitpid(child, &status, WNOHANG) == child) {
      child_done = true;
      break;
    }
    const std::string id = "race" + std::to_string(i % 30), title = "Race " + std::to_string(i);
    const kiv::PlanSendOutcome out = kiv::send_plan_to_game(*fs, install, race_plan(id, title), *clock);
    if (out.ok) {
      sent++;
      last_sent[id] = title;
      removed.erase(id);
      if (i % 7 == 3) {
        const kiv::PlanSendOutcome gone =
            kiv::remove_plan_from_game(*fs, install, qv::Flavor::Forever, id, *clock, nullptr);
        removals++;
        if (gone.ok) {
          last_sent.erase(id);
          removed.insert(id);
        } else {
          removals_refused++;
          if (removals_refused <= 3) std::cout << "removal refused: " << gone.headline << "\n";
        }
      }
    } else {
      refused++;
      if (!out.written) refused_titles.insert(title);
      if (refused <= 3) {
        std::cout << "refused: " << out.headline << "\n";
        for (const std::string& line : out.lines) std::cout << "  " << line << "\n";
      }
    }
    if (i % 10 == 9) {
      qv::TicketEntry e;
      e.report_id = "r" + std::to_string(tickets.size());
      e.record.ticket = "DS-" + std::to_string(tickets.size() + 1);
      e.record.number = static_cast<std::int64_t>(tickets.size() + 1);
      e.record.flavor = "forever";
      tickets.push_back(e);
      const qv::TicketFileWrite w = qv::write_tickets_file(*fs, forever, tickets, "s" + std::to_string(i));
      if (w.status == qv::PlanSendStatus::Sent) {
        tickets_written++;
        tickets_kept.clear();
        for (const qv::TicketEntry& t : tickets) tickets_kept.push_back(t.record.ticket);
      } else {
        tickets_refused++;
        tickets.pop_back();
      }
    }
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  close(stop[1]);
  std::string child_report;
  char buf[1024];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) child_report.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  if (!child_done) waitpid(child, &status, 0);
  // A killed last install is finished as the next start would.
  const bool recovered = !kills || recover(root);

  // What the files hold now.
  int lost = 0, shown_refused = 0;
  const qv::PlansFileRead read = qv::read_plans_addon(*fs, forever);
  std::map<std::string, std::string> in_file;
  for (const qv::Plan& p : qv::plans_of_checked_file(read.file)) in_file[p.id] = p.title;
  for (const auto& [id, title] : last_sent)
    if (in_file[id] != title) lost++;
  int removed_back = 0;
  for (const auto& [id, title] : in_file) {
    if (refused_titles.count(title)) shown_refused++;
    if (removed.count(id)) removed_back++;
  }
  std::string tickets_text;
  (void)fs->read(qv::join_path(qv::plans_addon_folder(forever), "Tickets.lua"), tickets_text);
  int tickets_lost = 0;
  for (const std::string& t : tickets_kept)
    if (tickets_text.find("\"" + t + "\"") == std::string::npos) tickets_lost++;

  std::cout << child_report.substr(0, child_report.find('\n')) << "\n"
            << "sends " << (sent + refused) << " sent " << sent << " refused " << refused << " in " << ms.count()
            << " ms\n"
            << "plans lost " << lost << " refused but in the file " << shown_refused << "\n"
            << "removals " << removals << " refused " << removals_refused << " removed but in the file " << removed_back
            << "\n"
            << "ticket writes " << tickets_written << " refused " << tickets_refused << " tickets lost " << tickets_lost
            << "\n";
  const std::string first_failure = child_report.substr(child_report.find('\n') + 1);
  if (first_failure.size() > 1) std::cout << "first failed install: " << first_failure;
  const bool child_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  int hidden = 0;  // hidden install folders left after the last recovery
  for (const qv::WowFlavor& t : targets) {
    qv_list names{};
    if (qv_list_dir(qv::join_path(t.dir, "Interface/AddOns").c_str(), &names) == QV_OK)
      for (int i = 0; i < names.count; i++) hidden += std::string(names.items[i]).rfind(".thandrel-", 0) == 0;
    qv_list_free(&names);
  }
  if (kills) std::cout << "hidden folders left " << hidden << "\n";
  return lost == 0 && shown_refused == 0 && removals_refused == 0 && removed_back == 0 && tickets_lost == 0 &&
                 child_ok && read.ok && recovered && hidden == 0
             ? 0
             : 1;
}

}  // namespace

KIVTOOL_COMMAND("install-race", kUsage,
                "install two payloads in turn into the game root in a child process while sending N plans "
                "(default 520), removing every seventh right after its send and writing tickets into _forever_ (at "
                "most N installs with --installs, the sends stopping once they are done; with --kills about "
                "half the installs are killed at random and recovered now and then); exits 0 when every plan and "
                "ticket reported written is in the files at the end",
                cmd_install_race);
