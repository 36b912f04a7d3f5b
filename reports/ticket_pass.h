// The ticket pass: asks the report server's status lookup about every install
// that still has open tickets when that is due, keeps the answers in the
// ticket book, and writes "Tickets.lua" into every game version folder that
// has tickets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/report_poster.h"
#include "reports/report_config.h"
#include "reports/ticket_book.h"

namespace qv {

struct TicketPass {
  bool ok = true;
  int lookups = 0;
  int lookups_failed = 0;
  int statuses_changed = 0;
  int files_written = 0;
  int files_failed = 0;
  std::vector<TicketNote> notes;
  std::vector<std::string> lines;
  std::string message;
};

// The origin of the report endpoint + "/v1/status/" + the install id; nothing
// unless the endpoint, the id and the built address all pass their rules.
std::optional<std::string> report_status_url(std::string_view endpoint, std::string_view install_id);

// The checksum of what the tickets files of both game versions would hold.
std::string tickets_sum(const TicketBook& book);

// A lookup is due six hours after the last, at once when the clock was set
// back by more than a minute, and from a "soon" time on.
inline constexpr double kTicketPollEvery = 21600;

struct TicketKeeper {
  const IFileSystem& fs;
  const KivStore& store;
  const IClock& clock;

  // Without a poster nothing is read or written.
  TicketPass run(const std::vector<WowFlavor>& folders, const ReportConfig& config, IReportPoster* poster,
                 double now) const;
};

}  // namespace qv
