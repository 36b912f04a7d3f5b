// What the reports card shows after a report pass or a status look.
#pragma once

#include "app/report_texts.h"
#include "core/words.h"

namespace kiv {

struct ReportsView {
  bool ran = false;  // the pass could look at the reports (its status was not DidNotRun)
  Words words;       // the card's headline and lines
  int waiting = 0;
  int sent = 0;
  int refused = 0;
  int marks_pending = 0;
  int files_read = 0;
  int accounts_off = 0;
  int staying_off = 0;
  int kept_local = 0;
  int problems_waiting = 0;
  qv::ReportPassStatus pass_status = qv::ReportPassStatus::DidNotRun;
  int taken_now = 0;   // items the server took in this pass
  int marked_now = 0;  // reports marked sent in saved files in this pass
  TicketsView tickets;
  int lookups = 0;
  int statuses_changed = 0;
  int ticket_files_written = 0;
};

}  // namespace kiv
