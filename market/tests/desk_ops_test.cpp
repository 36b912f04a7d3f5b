// The desk's other operations: item history, house and region choices, the
// portfolio import and the CSV export with its game-folder guard, and the
// auction jobs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include "core/job_runner.h"
#include "desk_test_support.h"
#include "market/auction_jobs.h"
#include "market/ledger_codec.h"
#include "testsupport/fault_fs.h"
#include "testsupport/net/qt_wait.h"

namespace {

using namespace desktest;
using kivtest::FakePriceServer;

// The caller picks the update time, since that stamp is what the desk compares with the time of
// the shown data.
qv::V2ItemHistory kept_history(double updated) {
  qv::V2ItemHistory h;
  h.region = "eu";
  h.house = "12-horde";
  h.item_id = 25;
  h.updated = updated;
  h.hourly = {{updated - 3600, 1, 2, 3, 4, 5}};
  return h;
}

TEST_F(DeskTest, HistoryAsksAgainOnlyWhenTheKeptCopyIsOlderThanTheShownData) {
  const std::string path = FakePriceServer::history_path("eu", "12-horde", 25);
  serve_history(kept_history(kNow - 600));
  // The last argument is the time of the shown data. Nothing is kept yet, so the desk has to fetch
  // even though that time is 0.
  kiv::ItemHistory h = desk.history("eu", "12-horde", 25, &fetcher, kNow, 0);
  ASSERT_TRUE(h.history.has_value());
  EXPECT_EQ(h.item_id, 25);
  EXPECT_EQ(h.house, "12-horde");
  EXPECT_EQ(server.count(path), 1u);

  // Kept copy as new as the shown data, and without a fetcher: no request.
  EXPECT_TRUE(desk.history("eu", "12-horde", 25, &fetcher, kNow + 10, kNow - 600).history);
  // Here the shown data is newer than the kept copy, but without a fetcher the desk still hands
  // out what it has.
  EXPECT_TRUE(desk.history("eu", "12-horde", 25, nullptr, kNow + 10, kNow).history);
  EXPECT_EQ(server.count(path), 1u);
  // Older than the shown data: asked again at once.
  desk.history("eu", "12-horde", 25, &fetcher, kNow + 10, kNow - 300);
  // The kept copy is from kNow - 600 and the shown data from kNow - 300, so a second request goes
  // out although the first was made just ten seconds earlier.
  EXPECT_EQ(server.count(path), 2u);

  // Item 26 was never fetched, so there is neither a kept copy nor a way to get one, and the
  // caller receives a message to show.
  kiv::ItemHistory none = desk.history("eu", "12-horde", 26, nullptr, kNow, 0);
  EXPECT_FALSE(none.history);
  EXPECT_EQ(none.message, "No price history for this item yet.");
}

TEST_F(DeskTest, ChooseRegion) {
  set_config("{ region = \"us\", house_id = \"12-horde\", endpoint = \"https://x.example\", enabled = false }");
  // Region names are matched exactly: "EU" is refused while "eu" is accepted below.
  qv::StoreSaveResult r = desk.choose_region("EU");
  EXPECT_EQ(r.status, qv::StoreStatus::not_a_store);
  EXPECT_EQ(r.message, "not a region Dovrane Kiv knows");

  EXPECT_EQ(desk.choose_region("eu").status, qv::StoreStatus::ok);
  const qv::StoreLoadResult doc = desk.store().load("price-config");
  const qv::Table& t = doc.value.as_table();
  EXPECT_EQ(t.find("region")->as_string(), "eu");
  // A change of region drops the stored house id but leaves the endpoint and the enabled flag as
  // they were.
  EXPECT_EQ(t.find("house_id"), nullptr);
  EXPECT_EQ(t.find("endpoint")->as_string(), "https://x.example");
  EXPECT_FALSE(t.find("enabled")->as_bool());

  const std::string path = desk.store().path_of("price-config");
  kivtest::GameFixture::write_file(path, "DovraneKivData = {");
  r = desk.choose_region("us");
  // A settings file that cannot be read is refused and left byte for byte, so a choice never
  // replaces content the store could not understand.
  EXPECT_EQ(r.status, qv::StoreStatus::unreadable);
  EXPECT_EQ(kivtest::TempDir::read(path), "DovraneKivData = {");
}

TEST_F(DeskTest, ChooseHouse) {
  // Only a whole number within range survives as the ruleset. A fraction, 1000000 and a quoted "7"
  // all read as 0, and none of them stops the house from being saved.
  const struct {
    const char* ruleset;
    int want;
  } cases[] = {{"7", 7}, {"0", 0}, {"2.5", 0}, {"1000000", 0}, {"\"7\"", 0}};
  for (const auto& c : cases) {
    set_config(std::string("{ region = \"eu\", ruleset = ") + c.ruleset + " }");
    EXPECT_EQ(desk.choose_house("12-horde", "eu", "", kNow).status, qv::StoreStatus::ok) << c.ruleset;
    const qv::PriceConfigRead p = qv::load_price_config(desk.store());
    EXPECT_EQ(p.house_id, "12-horde") << c.ruleset;
    EXPECT_EQ(p.ruleset, c.want) << c.ruleset;
  }
  // A realm choice made without a time is stamped with the clock.
  desk.set_clock([] { return 1234.0; });
  EXPECT_EQ(desk.choose_house("12-horde", "eu", "Stormhold", 0).status, qv::StoreStatus::ok);
  const qv::HouseMatches m = qv::load_house_matches(desk.store());
  // The five calls in the loop passed an empty realm and left no match behind, so the one entry is
  // the Stormhold choice. Its time comes from the clock because the call passed 0.
  ASSERT_EQ(m.matches.size(), 1u);
  EXPECT_TRUE(m.matches[0].manual);
  EXPECT_EQ(m.matches[0].at, 1234);

  EXPECT_EQ(desk.view_house("commodities").status, qv::StoreStatus::not_a_store);
  EXPECT_EQ(desk.view_house("14-alliance").status, qv::StoreStatus::ok);
  // A house viewed directly is stored with the "other:" prefix, which sets it apart from a match
  // key. An empty choice below clears the field and returns to the automatic house.
  EXPECT_EQ(qv::load_house_matches(desk.store()).viewing, "other:14-alliance");
  EXPECT_EQ(desk.choose_my_house("").status, qv::StoreStatus::ok);
  EXPECT_EQ(qv::load_house_matches(desk.store()).viewing, "");
  // Match keys join region, realm in lower case and faction, so Stormhold is released as
  // "stormhold".
  EXPECT_EQ(desk.release_house("eu|stormhold|Horde").status, qv::StoreStatus::ok);
}

TEST(DeskExport, GuardRefusesGameFolders) {
  const std::vector<qv::WowFlavor> wow = {{qv::Flavor::Forever, "/Applications/Games/Wow/_forever_/"}};
  // Whole folder names count, in either case and with either slash: WTF is refused but wtfiles is
  // not. The guarded root is the parent of the _forever_ folder, so a file directly in Wow is
  // refused, while Wowsaves merely shares its first letters.
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {"C:\\Games\\World of Warcraft\\x.csv", true},
      {"/Users/a/Desktop/WTF/x.csv", true},
      {"/Users/a/wtfiles/x.csv", false},
      {"/home/a/.wine/drive_c/Program Files (x86)/World of Warcraft/_forever_/x.csv", true},
      {"/home/a/Games/wow/Interface/AddOns/x.csv", true},
      {"/APPLICATIONS/games/WOW/x.csv", true},
      {"/Applications/Games/Wowsaves/x.csv", false},
      {"/home/a/exports/x.csv", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kiv::export_path_in_game(c.path, wow), c.refused) << c.path;
  // A folder without a usable root is passed over.
  EXPECT_FALSE(kiv::export_path_in_game("/x.csv", {{qv::Flavor::Forever, "/_x_"}, {qv::Flavor::Forever, "x"}}));
}

TEST(DeskExport, RecordsAreCountedOutsideQuotedCells) {
  EXPECT_EQ(kiv::csv_record_count(""), 0);
  EXPECT_EQ(kiv::csv_record_count("a,b\r\n"), 1);
  // Of the four line ends only two close a record. One sits inside the quoted x cell, and the
  // doubled quote after q is an escaped quote, so that cell stays open across the next line end.
  EXPECT_EQ(kiv::csv_record_count("a,b\r\n\"x\r\ny\",\"q\"\"\r\n\"\r\n"), 2);
}

// The first row's item name contains a line break, so a test that counts lines instead of records
// gets one too many.
qv::LedgerCharacter seller(int sold_rows) {
  qv::LedgerCharacter c;
  c.flavor = "_forever_";
  c.account = "ACCOUNT1";
  c.realm = "Stormhold";
  c.character = "Aerin";
  for (int i = 0; i < sold_rows; ++i) {
    qv::LedgerRow r;
    r.kind = qv::LedgerKind::Sold;
    r.item_id = 10 + i;
    r.item_name = i == 0 ? "Line\r\nBreak" : "Linen Cloth";
    r.quantity = 1;
    r.price = 100;
    r.received = 95;
    r.time = kNow - 3600;
    c.sold.push_back(r);
  }
  return c;
}

TEST_F(DeskTest, ExportWritesTheLedgerAndCountsRows) {
  qv::PortfolioFilter all;
  all.window = qv::PnlWindow::AllTime;
  const std::string out = tmp.sub("out.csv");
  kiv::ExportOutcome r = desk.export_csv({seller(2)}, all, kNow, out, {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, out);
  EXPECT_EQ(r.rows, 2);  // the name's CR LF is not a row
  EXPECT_EQ(r.message, "Exported 2 rows of your own auction ledger.");
  EXPECT_NE(kivtest::TempDir::read(out).find("Linen Cloth"), std::string::npos);

  // One row takes the singular wording, while none takes the plural and still counts as an export.
  EXPECT_EQ(desk.export_csv({seller(1)}, all, kNow, out, {}).message, "Exported 1 row of your own auction ledger.");
  EXPECT_EQ(desk.export_csv({}, all, kNow, out, {}).message, "Exported 0 rows of your own auction ledger.");

  r = desk.export_csv({seller(1)}, all, kNow, "", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "No file was chosen. Nothing was written.");
  // No game folders are passed in, so the folder name alone must trigger the refusal. The empty
  // read afterwards shows that nothing was written.
  const std::string in_game = tmp.sub("World of Warcraft/x.csv");
  r = desk.export_csv({seller(1)}, all, kNow, in_game, {});
  EXPECT_EQ(r.message, "Dovrane Kiv never writes an export inside a game folder. Choose another place.");
  EXPECT_TRUE(kivtest::TempDir::read(in_game).empty());
}

TEST_F(DeskTest, FailedExportLeavesTheOldFileByteIdentical) {
  const std::string out = tmp.write("kept.csv", "the user's own file\n");
  kivtest::FaultFs faults(real);
  // A second desk works through the faulty file system, so the injected faults reach only its own
  // writes.
  kiv::AuctionDesk d(faults, tmp.sub("data"));
  qv::PortfolioFilter all;
  all.window = qv::PnlWindow::AllTime;
  // The two modes break the export at different stages, a write cut short and then a failed
  // rename. The old file can survive both only if the new content is finished elsewhere before it
  // takes the old name.
  for (int mode = 0; mode < 2; ++mode) {
    // Without this the short write would still be active in the second mode and hide the rename
    // fault.
    faults.clear_rules();
    if (mode == 0)
      faults.short_write(1, 5);
    else
      faults.fail(kivtest::FsOp::Rename);
    kiv::ExportOutcome r = d.export_csv({seller(3)}, all, kNow, out, {});
    EXPECT_FALSE(r.ok) << mode;
    EXPECT_EQ(r.rows, 0) << mode;
    EXPECT_EQ(r.message, "The file could not be written. Nothing was changed.") << mode;
    EXPECT_EQ(kivtest::TempDir::read(out), "the user's own file\n") << mode;
  }
}

TEST_F(DeskTest, PortfolioImportsEveryFolderAndReadsTheLedger) {
  EXPECT_TRUE(desk.portfolio({}).ok);  // no folder: only the ledger is read

  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string forever_dir = game.add_forever();
  kivtest::RecCharacter c("Stormhold", "Aerin");
  // One sale of item 2589: 150000 was asked and 142500 received, which is the price less five per
  // cent.
  c.sold = {"1699990000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth"};
  kivtest::write_suite_saved(forever_dir, "ACCOUNT1", {{"DovraneSuiteAuctionDB", kivtest::auction_db({c})}});
  kiv::AuctionInputs in;
  in.flavors = {{qv::Flavor::Forever, forever_dir}};
  kiv::PortfolioData p = desk.portfolio(in);
  EXPECT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.files_read, 1);
  EXPECT_EQ(p.rows_added, 1);
  // The character is read back from the ledger, so this covers both the import and the reading
  // that follows it.
  ASSERT_EQ(p.characters.size(), 1u);
  EXPECT_EQ(p.characters[0].character, "Aerin");
}

TEST_F(DeskTest, JobsDeliverOnTheOwnersThread) {
  serve_houses(houses({house("12-horde", 12, "Horde", 500)}));
  QObject owner;
  std::shared_ptr<const kiv::AuctionSnapshot> got;
  {
    // Results are queued to the owner object, so a callback runs only while this thread processes
    // Qt events. That is why each wait below goes through run_qt_until and the captured locals
    // need no lock.
    auto runner = std::make_unique<kiv::JobRunner>(
        [&owner](std::function<void()> f) { QMetaObject::invokeMethod(&owner, std::move(f), Qt::QueuedConnection); });
    auto desk2 = std::make_unique<kiv::AuctionDesk>(real, tmp.sub("data"));
    ASSERT_TRUE(kiv::start_auction_sync(*runner, *desk2, {}, &fetcher, kNow, true,
                                        [&](std::shared_ptr<const kiv::AuctionSnapshot> s) { got = std::move(s); }));
    // The runner is still busy with the sync, so this start is refused and its callback must not
    // run. The same start succeeds further down, once the earlier jobs have delivered.
    EXPECT_FALSE(kiv::start_auction_portfolio(*runner, *desk2, {}, [](auto) { FAIL(); }));
    ASSERT_TRUE(kivtest::run_qt_until([&] { return got != nullptr; }, std::chrono::seconds(10)));
    bool history_done = false;
    ASSERT_TRUE(
        kiv::start_auction_history(*runner, *desk2, "eu", "12-horde", 25, nullptr, kNow, 0, [&](kiv::ItemHistory h) {
          history_done = true;
          EXPECT_EQ(h.message, "No price history for this item yet.");
        }));
    ASSERT_TRUE(kivtest::run_qt_until([&] { return history_done; }, std::chrono::seconds(10)));
    std::shared_ptr<const kiv::PortfolioData> p;
    ASSERT_TRUE(kiv::start_auction_portfolio(*runner, *desk2, {}, [&](auto x) { p = std::move(x); }));
    ASSERT_TRUE(kivtest::run_qt_until([&] { return p != nullptr; }, std::chrono::seconds(10)));
    // The runner has to go before the desk its jobs work on. Leaving it to the end of the scope
    // would destroy them the other way round, because locals die in reverse order of declaration.
    runner.reset();
    desk2.reset();
  }
  // The snapshot outlives the desk.
  ASSERT_TRUE(got->houses.has_value());
  EXPECT_EQ(got->house_id, "12-horde");
  // The answer speaks for the houses list alone, so it is ok although this test serves no summary.
  EXPECT_TRUE(got->answer.ok);
}

}  // namespace
