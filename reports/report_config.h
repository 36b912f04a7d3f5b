// The report settings read from the program's store, the send state that
// remembers which reports left the computer ("report-sends"), and the two
// fixed lists of record keys that may ever be sent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/value.h"

namespace qv {

// The report server's address built into the program: "https://" + the
// report host of the build settings + "/v1/reports".
std::string default_report_endpoint();
// The access key built into the program (a build setting). Never logged,
// printed or shown.
std::string default_report_key();

struct ReportConfig {
  std::string endpoint = default_report_endpoint();
  std::string ingest_key = default_report_key();
  bool enabled = true;
};

struct ReportConfigRead {
  bool ok = true;       // false: the settings must not be used
  ReportConfig config;  // the defaults overlaid with the document
  std::string message;  // empty when ok
};

inline constexpr char kReportConfigDoc[] = "report-config";
inline constexpr char kReportSendsDoc[] = "report-sends";

inline constexpr char kReportAddressRefused[] =
    "The report address in Dovrane Kiv's report settings is not one of Dovrane's own servers, so nothing is sent.";
inline constexpr char kReportConfigUnreadable[] =
    "Dovrane Kiv's report settings file could not be read, so nothing is sent until it is fixed or removed.";

// Reads "report-config" (never written by the program).
ReportConfigRead load_report_config(const KivStore& store);

struct ErrorMark {
  double count = 0;  // the record's occurrence count when it was sent or refused
  double at = 0;     // when
};

struct ReportSendState {
  std::map<std::string, double> sent;       // report id -> time the server took it
  std::map<std::string, double> refused;    // report id -> time it was refused for good
  std::map<std::string, ErrorMark> errors;  // install id + ":" + sig -> last mark
  double last_at = 0;                       // last pass that had something to send
  int last_status = 0;                      // HTTP status of that pass's last post
  std::string last_error;                   // the poster's error text of that post
  int last_sent = 0;                        // items taken in that pass
  std::map<std::string, double> sent_at;    // install id -> last batch taken
};

// The document "report-sends": "sent", "refused", "errors", "last" and
// (when not empty) "sentAt", in that order, maps in key order.
Value state_to_value(const ReportSendState& state);
// Reads what the document holds; wrong types are dropped key by key.
ReportSendState state_from_value(const Value& value);

// The 20 keys of a report that may be sent, in order.
const std::vector<std::string>& report_fields();
// The 12 keys of an error record that may be sent, in order.
const std::vector<std::string>& error_fields();

// The program's version and sender texts used by the report side.
inline constexpr char kKivVersion[] = "0.9.9.7";
inline constexpr char kReportSender[] = "dovrane-kiv/0.9.0";

// A double truncated toward zero into the int range (NaN gives 0).
int clamp_to_int(double d);

}  // namespace qv
