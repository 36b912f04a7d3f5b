#include "app/job_starters.h"

namespace kiv {

bool start_auction_task(JobRunner& runner, std::function<std::string()> task,
                        std::function<void(std::string)> callback) {
  return start_job<std::string>(
      runner, [task = std::move(task)]() { return task(); }, std::move(callback));
}

}  // namespace kiv
