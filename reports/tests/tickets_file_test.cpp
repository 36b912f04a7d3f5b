// "Tickets.lua": its text and its checked, durable writing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "plans/plans_addon.h"
#include "reports/tickets_file.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

// Builds one row of the tickets file. The name comes from n through ticket_name, so 7 gives
// DS-0007 and name and number cannot disagree. Install and time keep their defaults, because the
// file's text shows neither.
qv::TicketEntry entry(const std::string& id, long long n, const std::string& status, const std::string& fixed_in = "",
                      const std::string& reply = "", const std::string& flavor = "era") {
  qv::TicketEntry e;
  e.report_id = id;
  e.record.ticket = qv::ticket_name(n);
  e.record.number = n;
  e.record.status = status;
  e.record.fixed_in = fixed_in;
  e.record.reply = reply;
  e.record.flavor = flavor;
  return e;
}

// Spelled out here rather than taken from the writer, so that a changed heading or format number
// shows up as a failed test.
const char kHead[] =
    "-- Dovrane Suite ticket numbers. Dovrane Kiv writes this file outside the game; the game only reads it.\n"
    "-- Do not change it by hand: Dovrane Kiv writes it again whenever a ticket changes.\n"
    "DovraneSuiteTickets = {\n"
    "\tformat = 1,\n";

// Rows come out in byte order of the report id, not in input order: the quote (0x22) sorts before
// 1 (0x31), and r1 before its longer form. Quote, backslash and newline are escaped, byte 1
// becomes \001, UTF-8 passes through unchanged, and an empty fixedIn or reply is left out of the
// line.
TEST(TicketsText, GoldenTexts) {
  EXPECT_EQ(qv::tickets_file_text({}, ""), std::string(kHead) + "\tstamp = \"\",\n\ttickets = {},\n}\n");
  const std::vector<qv::TicketEntry> entries = {
      entry("r\"2\\", 12, "fixed", "1.15.2", "Thanks \xc3\xa9!"), entry("r1\n\x01", 7, "new"),
      entry("r1", 7, "triaged"),  // a second report on the same ticket
  };
  EXPECT_EQ(qv::tickets_file_text(entries, "2024-03-05_14-07-09"),
            std::string(kHead) +
                "\tstamp = \"2024-03-05_14-07-09\",\n"
                "\ttickets = {\n"
                "\t\t[\"r\\\"2\\\\\"] = { ticket = \"DS-0012\", n = 12, status = \"fixed\", fixedIn = \"1.15.2\", "
                "reply = \"Thanks \xc3\xa9!\" },\n"
                "\t\t[\"r1\"] = { ticket = \"DS-0007\", n = 7, status = \"triaged\" },\n"
                "\t\t[\"r1\\n\\001\"] = { ticket = \"DS-0007\", n = 7, status = \"new\" },\n"
                "\t},\n"
                "}\n");
}

// Of the numbers 1 to 600 the 500 highest are 101 to 600, so DS-0100 is the first one left out.
TEST(TicketsText, AtMostTheFiveHundredHighestPerGameVersion) {
  qv::TicketBook book;
  for (int i = 1; i <= 600; ++i) {
    // Adding 1000 keeps the ids equally long, so text order and number order agree: id1101 holds
    // ticket 101 and id1600 holds ticket 600.
    qv::TicketEntry e = entry("id" + std::to_string(1000 + i), i, "new");
    book.tickets[e.report_id] = e.record;
  }
  // 9999 is above all the era numbers, so it would come first in the era rows if the two versions
  // were mixed.
  book.tickets["forever-one"] = entry("x", 9999, "new", "", "", "forever").record;
  const std::vector<qv::TicketEntry> rows = qv::tickets_for_flavor(book, "era");
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows.front().record.number, 600);
  EXPECT_EQ(rows.back().record.number, 101);
  const std::string block = qv::tickets_data_text(rows);
  EXPECT_EQ(block.find("DS-0100\""), std::string::npos);
  EXPECT_LT(block.find("[\"id1101\"]"), block.find("[\"id1600\"]"));  // lines in report id order
  EXPECT_EQ(qv::tickets_for_flavor(book, "forever").size(), 1u);
}

// The members are built in this order and lean on earlier ones: the game lies in the temporary
// folder, dir comes from the game, and flavor holds dir. Reordering them would use a member before
// it exists.
struct Folder {
  kivtest::TempDir tmp;
  kivtest::GameFixture game{tmp.sub("World of Warcraft")};
  std::string dir = game.add_classic_era();
  qv::WowFlavor flavor{qv::Flavor::ClassicEra, dir};
  std::string tickets() const { return dir + "/Interface/AddOns/DovraneSuite_Plans/Tickets.lua"; }
};

TEST(TicketsFile, WritesOnceThenIsUpToDate) {
  Folder f;
  kivtest::FaultFs fs;
  const std::vector<qv::TicketEntry> rows = {entry("r1", 1, "new")};
  const qv::TicketFileWrite first = qv::write_tickets_file(fs, f.flavor, rows, "s1");
  EXPECT_EQ(first.status, qv::PlanSendStatus::Sent);
  EXPECT_EQ(first.message, "written");
  EXPECT_TRUE(first.written);
  EXPECT_EQ(first.path, f.tickets());
  EXPECT_EQ(kivtest::TempDir::read(f.tickets()), qv::tickets_file_text(rows, "s1"));
  EXPECT_TRUE(qv::read_tickets_file(fs, f.flavor));
  struct stat before {};
  ::stat(f.tickets().c_str(), &before);
  // Taken after the first write, so that an equal count later proves that the second call wrote
  // nothing. The file times compared below show the same from the disk's side.
  const int writes = fs.calls(kivtest::FsOp::Write);
  const qv::TicketFileWrite second = qv::write_tickets_file(fs, f.flavor, rows, "s1");
  EXPECT_EQ(second.message, "already up to date");
  EXPECT_FALSE(second.written);
  EXPECT_EQ(fs.calls(kivtest::FsOp::Write), writes);
  struct stat after {};
  ::stat(f.tickets().c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

  // A missing "Plans.lua" sends the writer through the preparation, which makes it.
  std::remove((f.dir + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua").c_str());
  // Tickets.lua still holds the same text, so the message stays the same although this call
  // restores a file beside it.
  const qv::TicketFileWrite third = qv::write_tickets_file(fs, f.flavor, rows, "s1");
  EXPECT_EQ(third.message, "already up to date");
  EXPECT_TRUE(fs.is_file(f.dir + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua"));
}

// Each case has its own Folder, so that a file left by one cannot decide the next.
TEST(TicketsFile, Refusals) {
  const std::vector<qv::TicketEntry> rows = {entry("r1", 1, "new")};
  {
    Folder f;  // status 1: a text the reader refuses (a string over its 1 MiB cap)
    // 1,100,000 bytes is just above 1 MiB (1,048,576). The missing add-on folder, checked below,
    // proves that the text is refused before anything is made on disk.
    const qv::TicketFileWrite w =
        qv::write_tickets_file(kivtest::FaultFs(), f.flavor, {entry(std::string(1100000, 'a'), 1, "new")}, "");
    EXPECT_EQ(w.status, qv::PlanSendStatus::Refused);
    EXPECT_EQ(w.message, "the tickets could not be written as plain data");
    EXPECT_FALSE(kivtest::FaultFs().exists(f.dir + "/Interface/AddOns/DovraneSuite_Plans"));
  }
  {
    Folder f;  // status 2: not a version folder
    // The folder is a real Classic Era one but is passed as Forever: the version and the folder
    // have to agree.
    const qv::TicketFileWrite w = qv::write_tickets_file(kivtest::FaultFs(), {qv::Flavor::Forever, f.dir}, rows, "");
    EXPECT_EQ(w.status, qv::PlanSendStatus::NotAGameFolder);
    EXPECT_EQ(w.message, "that is not a Classic Era or WoW Forever game folder");
    EXPECT_EQ(w.path, "");
  }
  {
    Folder f;  // status 3
    // The folder has the name of a version folder but no Interface/AddOns inside it.
    const std::string bare = f.tmp.sub("World of Warcraft/_forever_");
    kivtest::GameFixture::make_dirs(bare);
    const qv::TicketFileWrite w = qv::write_tickets_file(kivtest::FaultFs(), {qv::Flavor::Forever, bare}, rows, "");
    EXPECT_EQ(w.status, qv::PlanSendStatus::NoAddOnsFolder);
  }
  {
    Folder f;  // status 5: the old file stays
    kivtest::FaultFs fs;
    ASSERT_TRUE(qv::write_tickets_file(fs, f.flavor, rows, "old").written);
    const std::string old = kivtest::TempDir::read(f.tickets());
    fs.fail(kivtest::FsOp::Rename, 1, "Tickets.lua");
    // The stamp has to differ from the one on disk. An equal text would end as already up to date
    // and never reach the failing rename.
    const qv::TicketFileWrite w = qv::write_tickets_file(fs, f.flavor, rows, "new");
    EXPECT_EQ(w.status, qv::PlanSendStatus::NotWritten);
    EXPECT_EQ(w.message, "the ticket file could not be written; what was there is untouched");
    EXPECT_EQ(kivtest::TempDir::read(f.tickets()), old);
  }
  {
    Folder f;  // status 6: written but read back different
    kivtest::FaultFs fs;
    // The folder made first, so that the write meets the fault, not the
    // making of the folder's empty ticket file.
    ASSERT_TRUE(qv::write_tickets_file(kivtest::FaultFs(), f.flavor, rows, "old").written);
    fs.short_write(1, 20, "Tickets.lua", true);
    const qv::TicketFileWrite w = qv::write_tickets_file(fs, f.flavor, rows, "s");
    EXPECT_EQ(w.status, qv::PlanSendStatus::NotReadBack);
    EXPECT_EQ(w.message, "the ticket file is in place but did not read back the same");
    // The flag stays false although the file is in place, so callers do not count an unproven text
    // as written.
    EXPECT_FALSE(w.written);
  }
}

}  // namespace
