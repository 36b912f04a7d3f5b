// A fake game with the add-on's report tables, the program's store, the safe
// writer and the fake report server, for report and ticket pass tests.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"
#include "net/qt_report_poster.h"
#include "reports/report_pass.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_reports.h"
#include "testsupport/net/fake_report_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/tempdir.h"

namespace reporttest {

// Every file below dir with its bytes (names relative to dir).
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[std::filesystem::relative(e.path(), dir).string()] = kivtest::TempDir::read(e.path().string());
  return out;
}

// A game process that the test switches on and off.
struct GameSwitch final : qv::IWowProcess {
  std::atomic<bool> on{false};
  bool running(const std::string&) const override { return on.load(); }
};

struct World {
  World() {
    kivtest::trust_test_ca();
    era = game.add_classic_era();
    forever = game.add_forever();
  }

  kivtest::TempDir tmp;
  kivtest::GameFixture game{tmp.sub("World of Warcraft")};
  std::string era, forever;
  kivtest::FaultFs fs;
  GameSwitch wow;
  kivtest::FixedClock clock;
  std::string data_dir = tmp.sub("data");
  std::string backup_root = tmp.sub("backups");
  qv::KivStore store{&fs, data_dir};
  qv::SavedVarsWriter writer{fs, wow, clock, backup_root};
  kivtest::FakeReportServer server;
  kivui::QtReportPoster poster{5000};

  qv::ReportConfig config() const {
    qv::ReportConfig c;
    c.endpoint = server.reports_url();
    return c;
  }

  // Every saved file of both game versions, Classic Era first.
  std::vector<qv::SavedVarsFile> files() const {
    std::vector<qv::SavedVarsFile> out = qv::list_saved_vars(fs, {qv::Flavor::ClassicEra, era});
    for (auto& f : qv::list_saved_vars(fs, {qv::Flavor::Forever, forever})) out.push_back(f);
    return out;
  }

  qv::ReportPass run(double now, bool with_poster = true) { return run(now, config(), with_poster); }
  qv::ReportPass run(double now, const qv::ReportConfig& c, bool with_poster = true) {
    qv::ReportSender sender(fs, wow, writer, store);
    return sender.run(files(), c, with_poster ? &poster : nullptr, now);
  }

  std::string write(const std::string& dir, const std::string& account, const kivtest::ReportsDbSetup& s,
                    bool old_name = false) {
    return kivtest::write_reports_saved(dir, account, old_name, kivtest::reports_db(s));
  }

  // The report table of a saved file as it is on disk now.
  qv::Value table_of(const std::string& path, const char* name = "DovraneSuiteReportsDB") const {
    const qv::ReadResult r = qv::SavedVarsReader(&fs).read(path);
    const qv::Value* v = r.table(name);
    return v ? *v : qv::Value();
  }

  qv::ReportSendState state() const { return qv::state_from_value(store.load("report-sends").value); }
  qv::TicketBook book() const { return qv::load_ticket_book(store).book; }
};

// The report entry with that id in a report table, or nil.
inline qv::Value report_entry(const qv::Value& table, const std::string& id) {
  const qv::Table* t = table.table_or_null();
  const qv::Value* reports = t ? t->find("reports") : nullptr;
  if (!reports || !reports->is_table()) return {};
  for (const auto& e : reports->as_table().entries())
    if (qv::string_field(e.value, "id") == id) return e.value;
  return {};
}

inline bool flag(const qv::Value& v, const char* key) {
  const qv::Table* t = v.table_or_null();
  const qv::Value* f = t ? t->find(key) : nullptr;
  return f && f->is_bool() && f->as_bool();
}

// n small reports with ids prefix1..prefixn.
inline std::vector<qv::Value> small_reports(const std::string& prefix, int n, std::size_t pad = 0) {
  std::vector<qv::Value> out;
  for (int i = 1; i <= n; ++i) out.push_back(kivtest::sample_report(prefix + std::to_string(i), "ACCOUNT1", i, pad));
  return out;
}

}  // namespace reporttest
