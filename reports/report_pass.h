// The report pass: reads the add-on's problem reports and error records from
// the account-wide saved files, decides which may and must leave the
// computer, strips what names the player, sends them in batches, keeps the
// ticket numbers the server gives and the send state, and has the reports
// marked in the saved files. Without a poster it only reads and counts.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/report_poster.h"
#include "core/saved_vars.h"
#include "core/value.h"
#include "reports/report_config.h"
#include "reports/ticket_book.h"

namespace qv {

class SavedVarsWriter;

// How a report pass went; kivtool prints the number.
enum class ReportPassStatus : int {
  DidNotRun = 0,
  SendingOff = 1,  // sending is off or the address was refused
  NothingHappened = 2,
  TakenOrRefused = 3,  // the server took or refused something
  Failed = 4,          // no answer, an error, or a save failed
};

// "did-not-run", "sending-off", "nothing-happened", "taken-or-refused" or
// "failed".
const char* report_pass_status_name(ReportPassStatus status);

struct ReportPass {
  ReportPassStatus status = ReportPassStatus::NothingHappened;
  int waiting = 0;
  int sent = 0;
  int refused = 0;
  int to_mark = 0;
  int files = 0;
  int accounts_off = 0;
  int withheld = 0;
  int kept_local = 0;
  int errors_waiting = 0;
  int sent_now = 0;
  int reports_sent_now = 0;
  int refused_now = 0;
  int marked = 0;
  int kiv_tables = 0;
  int marks_waiting = 0;
  int files_unchanged = 0;
  int last_status = 0;
  std::string last_error;
  double last_at = 0;
  std::string message;
  std::vector<std::string> lines;
  std::vector<TicketNote> notes;
};

struct ReportItem {
  bool is_report = true;
  std::string key;   // report id, or install id + ":" + sig
  double count = 0;  // an error record's occurrence count
  std::string json;
  std::string install;
  std::string flavor_word;
};

// Limits of what one request carries.
inline constexpr std::size_t kReportItemMaxBytes = 65536;
inline constexpr std::size_t kReportBatchMaxItems = 20;
inline constexpr std::size_t kReportBatchMaxBytes = 204800;

inline constexpr char kReportSendsUnreadable[] =
    "Dovrane Kiv's own list of sent reports could not be read, so nothing is sent or marked (it was left alone).";
inline constexpr char kReportSendingOff[] = "Sending is switched off in Dovrane Kiv's report settings.";
inline constexpr char kReportAddressUnsafe[] = "The report address is not a safe one.";

class ReportSender {
 public:
  ReportSender(const IFileSystem& fs, const IWowProcess& wow, SavedVarsWriter& writer, const KivStore& store)
      : fs_(fs), wow_(wow), writer_(writer), store_(store) {}

  // files: the saved files of every found game version, in the caller's
  // order. poster null: a dry run that reads and counts and writes nothing.
  ReportPass run(const std::vector<SavedVarsFile>& files, const ReportConfig& config, IReportPoster* poster,
                 double now);

  const IFileSystem& fs() const { return fs_; }
  const IWowProcess& wow() const { return wow_; }
  SavedVarsWriter& writer() const { return writer_; }
  const KivStore& store() const { return store_; }

 private:
  const IFileSystem& fs_;
  const IWowProcess& wow_;
  SavedVarsWriter& writer_;
  const KivStore& store_;
};

// A new table with those of the keys that the record holds, in key order.
Value pick_fields(const Value& record, const std::vector<std::string>& keys);
// Every occurrence of the account name in strings and keys replaced by
// "<account>"; names of 2 bytes or fewer leave strings alone.
Value mask_account(const Value& value, std::string_view account);
// The credit text: valid UTF-8, no controls or direction marks, trimmed, at
// most 40 characters.
std::string clean_credit(std::string_view text);
// {"schema":1,"sender":"dovrane-kiv/0.9.0","items":[...]}.
std::string batch_body(const std::vector<ReportItem>& items);
// The byte length batch_body would have.
std::size_t batch_body_size(const std::vector<ReportItem>& items);

// The state of one pass, shared by its steps.
struct ReportRun {
  ReportRun(ReportSender& s, const ReportConfig& c, IReportPoster* p, double n)
      : sender(s), config(c), poster(p), now(n) {}
  ReportSender& sender;
  const ReportConfig& config;
  IReportPoster* poster = nullptr;
  double now = 0;
  ReportPass pass;
  ReportSendState state;
  bool state_changed = false;
  bool state_only_if_new = false;  // the document was missing at load, and no save succeeded yet
  TicketBook book;
  bool book_only_if_new = false;
  bool sending_allowed = false;
  bool stop = false;
  bool save_failed = false;
};

// One post of the batch; the pass's last status and error take the answer's.
PostResult post_batch(ReportRun& run, const std::vector<ReportItem>& batch);
// Puts the ticket numbers of the answer into the book; false only when the
// book could not be saved.
bool take_ticket_numbers(ReportRun& run, const std::vector<ReportItem>& batch, const PostResult& answer);
// Saves "report-sends"; false (and the save-failure flag) when it failed.
bool save_send_state(ReportRun& run);

// ---- marks in the saved files ----------------------------------------------

inline constexpr char kReportsTable[] = "DovraneSuiteReportsDB";
inline constexpr char kOldReportsTable[] = "ThandrelReportsDB";

// The edit handed to the writer: flags the reports of the two id sets and
// updates the "kiv" table when sending is allowed. A value that is no
// longer a table is left as it is.
struct mark_reports {
  int* count;
  bool* kiv_changed;
  bool sending_allowed;
  double last_sent;
  const std::set<std::string>* ids_sent;
  const std::set<std::string>* ids_refused;
  const std::map<std::string, double>* sent;
  std::optional<Value> operator()(const Value& current) const;
};

// The new "kiv" table of the reports table, or nothing when it needs no change.
std::optional<Value> kiv_table_update(const Value& table, double last_sent);

}  // namespace qv
