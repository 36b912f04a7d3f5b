/*
 * Builds problem-report data as qv values and stores it in an account's saved file. sample_report
 * and sample_error make single records; a test puts them into a ReportsDbSetup, reports_db
 * assembles the whole table from it, and write_reports_saved wraps that table under the top-level
 * name that fits the chosen add-on name. The contents depend only on the arguments, so equal calls
 * give equal data.
 */
#include "testsupport/fixture_reports.h"

namespace kivtest {

namespace {

qv::Value table(std::vector<std::pair<qv::Value, qv::Value>> entries) {
  qv::Table t;
  // Entries are taken by value so that keys and values can be moved out of them here.
  for (auto& [k, v] : entries) t.set(std::move(k), std::move(v));
  return qv::table_value(std::move(t));
}

}  // namespace

qv::Value sample_report(const std::string& id, const std::string& account, int seed, std::size_t pad) {
  const std::string n = std::to_string(seed);
  std::string note = "Quest " + n + " stuck; my account " + account + " saw it twice";
  // The padding follows the readable text, so the account name stays near the start of the note at
  // any size.
  note.append(pad, 'x');
  // The account name appears in note, credit, breadcrumb and account, so a test can search for it
  // in nested values as well as at the top. Seed 7 gives created 1700000007, step 7 and level 47.
  return table({
      {"id", qv::Value(id)},
      {"kind", "quest"},
      {"schema", 3},
      {"created", 1700000000 + seed},
      {"reason", "stuck"},
      {"reasonText", qv::Value("Cannot finish step " + n)},
      {"note", qv::Value(note)},
      {"credit", qv::Value("\t \xe2\x80\x8eThanks Aerin of " + account + "\x01 ")},
      {"addon", "0.9.9.7"},
      {"game", "1.15.2"},
      {"player",
       table({{"name", "Aerin"}, {"realm", "Stormhold"}, {"faction", "Alliance"}, {"level", 40 + seed % 20}})},
      {"where", table({{"zone", "Duskwood"}, {"x", 0.5}, {"y", 0.25}})},
      {"step", seed},
      {"breadcrumb", table({{1, "opened"}, {2, qv::Value("clicked " + account)}})},
      {"account", qv::Value(account)},
      {"charName", "Aerin"},
      {"realm", "Stormhold"},
  });
}

qv::Value sample_error(const std::string& sig, double count, const std::string& account) {
  qv::Table t;
  t.set("sig", qv::Value(sig));
  // A count of 0 is still written; only a negative one leaves the key out.
  if (count >= 0) t.set("count", count);
  t.set("kind", "lua");
  t.set("msg", qv::Value("attempt to index nil in " + (account.empty() ? std::string("Frame") : account)));
  t.set("stack", "Interface/AddOns/DovraneSuite/core.lua:10");
  t.set("version", "0.9.9.7");
  t.set("flavor", "era");
  t.set("localVar", "kept at home");
  return qv::table_value(std::move(t));
}

qv::Value reports_db(const ReportsDbSetup& s) {
  qv::Table t;
  if (!s.install_id.empty()) t.set("installId", qv::Value(s.install_id));
  // These test whether a choice was given, not its value: send = false is written as false, and
  // with neither given there is no settings table at all.
  if (s.send || s.share) {
    qv::Table settings;
    if (s.send) settings.set("send", *s.send);
    if (s.share) settings.set("share", *s.share);
    t.set("settings", qv::table_value(std::move(settings)));
  }
  qv::Table reports;
  // Lua lists start at 1, so reports[0] gets key 1. The table is set below even when there are no
  // reports.
  for (std::size_t i = 0; i < s.reports.size(); ++i) reports.set(static_cast<double>(i + 1), s.reports[i]);
  t.set("reports", qv::table_value(std::move(reports)));
  qv::Table errors;
  // Keys come from the caller and are not checked against the record's own "sig", so a test can
  // make the two differ.
  for (const auto& [k, v] : s.errors) errors.set(k, v);
  t.set("errors", qv::table_value(std::move(errors)));
  if (s.legacy_import) t.set("legacyImport", table({{"at", 1700000000}, {"count", 2}}));
  if (s.kiv) t.set("kiv", *s.kiv);
  return qv::table_value(std::move(t));
}

std::string write_reports_saved(const std::string& version_dir, const std::string& account, bool old_name,
                                const qv::Value& db, SavedLayout layout) {
  std::vector<std::pair<std::string, qv::Value>> tables;
  // old_name picks the table name here and the file name below, and the two must change together.
  // The current file holds a small DovraneSuiteDB before the reports table; the earlier one holds
  // the reports table alone.
  if (old_name) {
    tables.emplace_back("ThandrelReportsDB", db);
  } else {
    tables.emplace_back("DovraneSuiteDB", table({{"version", "0.9.9.7"}}));
    tables.emplace_back("DovraneSuiteReportsDB", db);
  }
  return GameFixture::write_account_saved(version_dir, account, old_name ? "Thandrel.lua" : "DovraneSuite.lua",
                                          GameFixture::saved_vars_text(tables, layout));
}

}  // namespace kivtest
