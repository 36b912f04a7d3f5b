/*
 * Packs core calls and a free-standing task into closures for a job runner. Arguments are taken by
 * value and moved into the work, so the worker never reads the caller's variables, while the core
 * is held by reference. All but the install batch go through start_job, which carries one result.
 */
#include "app/job_starters.h"

namespace kiv {

bool start_installs(JobRunner& runner, ICore& core, std::vector<InstallJob> jobs,
                    std::function<void(std::vector<InstallOutcome>)> callback) {
  // The worker appends to this shared vector and the completion moves it out, so outcome 0 belongs
  // to job 0. Each job brings its own confirmed flag.
  auto cell = std::make_shared<std::vector<InstallOutcome>>();
  return runner.start(
      [cell, &core, jobs = std::move(jobs)]() {
        for (const InstallJob& job : jobs) cell->push_back(core.run_install(job.root, job.flavors, job.confirmed));
      },
      [cell, callback = std::move(callback)]() { callback(std::move(*cell)); });
}

bool start_restore(JobRunner& runner, ICore& core, RestoreRequest request, bool confirmed,
                   std::function<void(RestoreOutcome)> callback) {
  return start_job<RestoreOutcome>(
      runner, [&core, request = std::move(request), confirmed]() { return core.restore_table(request, confirmed); },
      std::move(callback));
}

bool start_note(JobRunner& runner, ICore& core, std::string root, std::string account, bool confirmed,
                std::function<void(NoteOutcome)> callback) {
  return start_job<NoteOutcome>(
      runner,
      [&core, root = std::move(root), account = std::move(account), confirmed]() {
        return core.leave_note(root, account, confirmed);
      },
      std::move(callback));
}

bool start_prepare_install(JobRunner& runner, ICore& core, std::string zip, std::function<void(InstallPlan)> callback) {
  // The lambda returns by value, so the callback gets its own copy of the plan even though
  // Kiv::prepare_install returns a reference to the one it keeps.
  return start_job<InstallPlan>(
      runner, [&core, zip = std::move(zip)]() { return core.prepare_install(zip); }, std::move(callback));
}

bool start_backup(JobRunner& runner, ICore& core, std::string root, qv::Flavor flavor, bool confirmed,
                  std::function<void(BackupOutcome)> callback) {
  return start_job<BackupOutcome>(
      runner,
      [&core, root = std::move(root), flavor, confirmed]() { return core.back_up_now(root, flavor, confirmed); },
      std::move(callback));
}

// Needs no core; whatever the task captures must live until it has run. An empty task would throw
// std::bad_function_call when called.
bool start_auction_task(JobRunner& runner, std::function<std::string()> task,
                        std::function<void(std::string)> callback) {
  return start_job<std::string>(
      runner, [task = std::move(task)]() { return task(); }, std::move(callback));
}

}  // namespace kiv
