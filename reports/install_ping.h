// The one anonymous install count: its state in the store document
// "install-ping", the notice answer and the settings switch, and the one
// attempt that posts it, at most once per data folder.
#pragma once

#include <string>
#include <string_view>

#include "core/kiv_store.h"
#include "core/report_poster.h"
#include "core/value.h"

namespace qv {

inline constexpr char kInstallPingDoc[] = "install-ping";
inline constexpr char kInstallPingUnreadable[] =
    "Dovrane Kiv's install count file could not be read; it was left alone";

struct InstallPingState {
  bool notice_dismissed = false;
  bool send = true;
  bool sent = false;
  bool trying = false;
  double sent_at = 0;
  double last_try = 0;
  int last_status = 0;
  int tries = 0;
};

// What one attempt at the install count did; kivtool prints the number.
enum class InstallPingKind : int {
  Unreadable = 0,  // the install count file could not be read
  NoticeUnanswered = 1,
  SwitchedOff = 2,
  AlreadySent = 3,    // sent before, or an earlier try's outcome was never written down
  NotThisSystem = 4,  // not a Mac or Windows build, or a bad version
  AddressRefused = 5,
  NoPoster = 6,
  NotWrittenDown = 7,  // the state could not be saved before or after the post
  NoAnswer = 8,        // posted, no success answer; tried again at a later launch
  Sent = 9,
};

// "unreadable", "notice-unanswered", "switched-off", "already-sent",
// "not-this-system", "address-refused", "no-poster", "not-written-down",
// "no-answer" or "sent".
const char* install_ping_kind_name(InstallPingKind kind);

struct InstallPingOutcome {
  InstallPingKind kind = InstallPingKind::Unreadable;
  bool posted = false;
  int status = 0;  // the HTTP status of the post; 0 when nothing was posted or no answer came
  std::string text;
};

// "https://" + the install-count host of the build settings + "/v1/install".
std::string default_install_count_address();

// The operating-system word of this build: "mac" on macOS, "windows" on
// Windows, "linux" on Linux (for which no message is made, so a Linux build
// never sends the count).
std::string install_ping_os();
// {"event":"install","version":V,"os":O}, or empty when the version is not 1
// to 32 digits and dots or the os word is not "mac" or "windows".
std::string install_ping_body(std::string_view version, std::string_view os);

Value install_ping_state_to_value(const InstallPingState& state);
InstallPingState install_ping_state_from_value(const Value& value);

class InstallPing {
 public:
  explicit InstallPing(const KivStore& store) : store_(store) {}

  // The stored state; all defaults when missing or unreadable. The store
  // status goes to *status when given.
  InstallPingState state(StoreStatus* status = nullptr) const;
  bool store_usable() const;
  bool should_show_notice() const;
  StoreSaveResult save(const InstallPingState& state) const;
  // Records the notice answer; refuses when the document cannot be read.
  StoreSaveResult continue_notice(bool send) const;
  // Records the settings switch; refuses like continue_notice.
  StoreSaveResult set_send(bool send) const;
  // Sends the count when everything allows it (see the kinds of the outcome).
  InstallPingOutcome attempt(IReportPoster* poster, double now, std::string_view address, std::string_view version,
                             std::string_view os) const;

 private:
  StoreSaveResult change(bool dismiss, bool send) const;
  const KivStore& store_;
};

}  // namespace qv
