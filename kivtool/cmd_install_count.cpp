// install-count: the install count's state, the notice answer, the settings
// switch and the one attempt, on a data folder.
#include <QDateTime>

#include <iostream>
#include <string>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "net/qt_report_poster.h"
#include "reports/install_ping.h"

namespace {

// Runs one of four actions on the data folder given first: print the stored install count, store
// the answer to the notice, store the sending switch, or make the attempt against a URL. Every
// action works through one InstallPing built on a store of that folder. Results go to standard
// output as "name: value" lines, while a failed save or an attempt that did not end as Sent also
// puts its text on standard error and exits 1. Words that fit no action end in the usage error.
constexpr const char* kUsage =
    "install-count DATA_DIR state|answer on|off|switch on|off|try URL [--os WORD] [--now SECS] [--ca PEM]";

const char* yes_no(bool b) { return b ? "yes" : "no"; }

// Both saving actions end here, so their output and exit codes stay alike: 0 for ok, 1 for any
// other status.
int print_save(const qv::StoreSaveResult& r) {
  std::cout << "status: " << static_cast<int>(r.status) << "\n"
            << "message: " << r.message << "\n";
  if (r.status != qv::StoreStatus::ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  return 0;
}

int install_count(const kivtool::Args& args) {
  // The clock is only the default: --now overwrites it, so an attempt can be run as if at a chosen
  // second.
  double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  kivtool::Options opts;
  // The order counts: --now is read from what parse_options filled in, and the size check makes
  // words[0] and words[1] below valid.
  if (!kivtool::parse_options(args, {"--os", "--now", "--ca"}, {}, opts) ||
      !opts.read("--now", now, kivtool::parse_number) || opts.rest.size() < 2)
    return kivtool::usage_error(kUsage);
  const std::string os = opts.given("--os") ? opts.get("--os") : qv::install_ping_os(), ca = opts.get("--ca");
  const std::vector<std::string>& words = opts.rest;
  const auto fs = qv::make_real_file_system();
  // The store gets a bare pointer, so fs must outlive it; declared first, it is destroyed last.
  const qv::KivStore store(fs.get(), words[0]);
  const qv::InstallPing ping(store);
  const std::string& what = words[1];

  if (what == "state" && words.size() == 2) {
    // A bad read status shows only in the first printed line; the exit code stays 0.
    qv::StoreStatus status = qv::StoreStatus::ok;
    const qv::InstallPingState s = ping.state(&status);
    std::cout << "status: " << static_cast<int>(status) << "\n"
              << "notice_dismissed: " << yes_no(s.notice_dismissed) << "\n"
              << "send: " << yes_no(s.send) << "\n"
              << "sent: " << yes_no(s.sent) << "\n"
              << "trying: " << yes_no(s.trying) << "\n"
              << "sent_at: " << static_cast<long long>(s.sent_at) << "\n"
              << "last_try: " << static_cast<long long>(s.last_try) << "\n"
              << "last_status: " << s.last_status << "\n"
              << "tries: " << s.tries << "\n";
    return 0;
  }
  // The size is tested before words[2] is read, so "answer" without on or off falls through to the
  // usage error.
  if ((what == "answer" || what == "switch") && words.size() == 3 && (words[2] == "on" || words[2] == "off")) {
    const bool on = words[2] == "on";
    return print_save(what == "answer" ? ping.continue_notice(on) : ping.set_send(on));
  }
  if (what == "try" && words.size() == 3) {
    // Qt's networking needs an application object, so this comes before the poster. A certificate
    // file that cannot be taken ends the command before anything is sent.
    kivtool::ensure_core_app();
    if (!ca.empty() && !kivtool::trust_ca_file(ca)) return 1;
    kivui::QtReportPoster poster(15000);
    const qv::InstallPingOutcome o = ping.attempt(&poster, now, words[2], "0.9.9.7", os);
    std::cout << "kind: " << static_cast<int>(o.kind) << "\n"
              << "posted: " << yes_no(o.posted) << "\n"
              << "status: " << o.status << "\n"
              << "text: " << o.text << "\n";
    if (o.kind != qv::InstallPingKind::Sent) {
      std::cerr << o.text << "\n";
      return 1;
    }
    return 0;
  }
  return kivtool::usage_error(kUsage);
}

}  // namespace

KIVTOOL_COMMAND("install-count", kUsage,
                "show the install count's state, answer the notice, switch it, or make the one attempt", install_count);
