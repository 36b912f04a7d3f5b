// A crash or a failed write at any moment of an import never loses or
// doubles a row: a healthy import afterwards leaves the ledger exactly as an
// uninterrupted import would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "ledger_test_util.h"
#include "market/auction_ledger.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::RecCharacter;

// Each character's block of the dump, sorted, so that characters numbered in
// another order by a retried import still compare equal.
std::string sorted_dump(const qv::AuctionLedger& ledger) {
  std::string all = ledgertest::dump(ledger);
  // The dump ends with one status line. It is cut off before sorting and put back at the end, so
  // it cannot be sorted in among the character blocks.
  const std::size_t status_at = all.rfind("status ");
  const std::string status = all.substr(status_at);
  all.resize(status_at);
  std::vector<std::string> blocks;
  std::size_t at = 0;
  while (at < all.size()) {
    // The search includes the newline before "char ", and next + 1 leaves that newline with the
    // block it closes, so the following block starts exactly at "char ". The last block finds no
    // match and runs to the end of the text.
    std::size_t next = all.find("\nchar ", at);
    std::size_t end = next == std::string::npos ? all.size() : next + 1;
    blocks.push_back(all.substr(at, end - at));
    at = end;
  }
  std::sort(blocks.begin(), blocks.end());
  std::string out;
  for (const auto& b : blocks) out += b;
  return out + status;
}

// Row times are 1700000000 + from + i, so the range from..from+count-1 decides which rows two
// calls share: rows(0, 9, ...) and rows(9, 6, ...) meet without overlapping. The tail holds the
// fields that differ between sold, bought and unsold rows.
std::vector<std::string> rows(int from, int count, const std::string& tail) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(1700000000 + from + i) + ",7,1,100," + tail);
  return out;
}

// The ledger before: two characters over several parts.
std::vector<RecCharacter> first_saved() {
  RecCharacter a("R", "Ann"), b("R", "Bob");
  a.sold = rows(0, 9, "0,Buyer,,k,Name");
  a.bought = rows(0, 3, "Seller,,k,Name");
  b.unsold = rows(0, 5, "c,10,k,Name");
  a.seen = 10;
  a.listed = {"1700000000,1,1,1,0,0,0,,A"};
  return {a, b};
}

// The import under test: updates, appends, new characters and listings.
std::vector<RecCharacter> second_saved() {
  auto v = first_saved();
  // Time, item, quantity and price equal those of first_saved; the tail alone changes, from
  // "0,Buyer,,k,Name" to "50,,m,k,Name". The import has to recognise the stored row and update it
  // instead of adding a second one.
  v[0].sold = rows(0, 9, "50,,m,k,Name");  // every stored sold row gets its money
  auto more = rows(9, 6, "0,B2,,k,Name");
  v[0].sold.insert(v[0].sold.end(), more.begin(), more.end());
  v[0].seen = 20;
  v[0].listed = {"1700000001,2,2,2,0,0,0,,B"};
  // The first five rows repeat what is stored already and the other six are new, so a correct
  // import appends six.
  v[1].unsold = rows(0, 11, "c,10,k,Name");
  RecCharacter c("S", "Cy"), d("S", "Dee");
  c.bought = rows(0, 7, "X,,k,N");
  d.sold = rows(0, 2, "0,,,k,N");
  d.faction = "Horde";
  v.push_back(c);
  v.push_back(d);
  return v;
}

// Without an overwrite option the copy throws when a target file exists, so callers pass a folder
// that has not been used yet.
void copy_dir(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

TEST(LedgerCrash, EveryFailedWriteOrRenameIsMendedByTheNextImport) {
  const std::uint64_t per_part = 4;
  kivtest::TempDir tmp;
  qv::RealFileSystem real;
  {
    qv::KivStore store(&real, tmp.sub("before"));
    qv::AuctionLedger ledger{&store, per_part};
    ASSERT_TRUE(ledger.import_table(kivtest::auction_db(first_saved()), "_forever_", "A").ok);
  }
  const qv::Value second = kivtest::auction_db(second_saved());
  std::string want;
  int writes = 0, renames = 0;
  {
    copy_dir(tmp.sub("before"), tmp.sub("ref"));
    // With no rule set, this file system just counts. The counts become the loop bounds below, so
    // each write and each rename of a normal import gets its own failing run.
    kivtest::FaultFs counting;
    qv::KivStore store(&counting, tmp.sub("ref"));
    qv::AuctionLedger ledger{&store, per_part};
    auto r = ledger.import_table(second, "_forever_", "A");
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.problems.empty());
    writes = counting.calls(kivtest::FsOp::Write);
    renames = counting.calls(kivtest::FsOp::Rename);
    want = sorted_dump(ledger);
  }
  // Guards the loops below: with hardly any writes counted they would pass while testing next to
  // nothing.
  ASSERT_GT(writes, 5);
  for (kivtest::FsOp op : {kivtest::FsOp::Write, kivtest::FsOp::Rename}) {
    const int n = op == kivtest::FsOp::Write ? writes : renames;
    for (int k = 1; k <= n; ++k) {
      SCOPED_TRACE(std::string(kivtest::fs_op_name(op)) + " " + std::to_string(k));
      const std::string dir = tmp.sub("run-" + std::string(kivtest::fs_op_name(op)) + std::to_string(k));
      copy_dir(tmp.sub("before"), dir);
      kivtest::FaultFs ffs;
      qv::KivStore store(&ffs, dir);
      qv::AuctionLedger ledger{&store, per_part};
      // k starts at 1, so k == n hits the last call of that kind that the reference run made.
      ffs.fail(op, k);
      auto broken = ledger.import_table(second, "_forever_", "A");
      // The failure must be reported, either as a refused import or as a listed problem; a silent
      // success would hide lost data.
      EXPECT_TRUE(!broken.ok || !broken.problems.empty());
      // The same store and ledger objects go on after the failure, so whatever they still hold in
      // memory must not spoil the next import either.
      ffs.clear_rules();
      auto healthy = ledger.import_table(second, "_forever_", "A");
      EXPECT_TRUE(healthy.ok) << healthy.message;
      EXPECT_TRUE(healthy.problems.empty());
      EXPECT_EQ(sorted_dump(ledger), want);
      // And a third import finds nothing left to do.
      auto third = ledger.import_table(second, "_forever_", "A");
      EXPECT_EQ(third.sold_added + third.bought_added + third.unsold_added + third.rows_updated, 0);
    }
  }
}

TEST(LedgerCrash, KilledImportsOnDisk) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  std::vector<RecCharacter> chars;
  for (int c = 0; c < 4; ++c) {
    RecCharacter rc("R", "C" + std::to_string(c));
    // Sold times of neighbouring characters overlap: character 0 covers offsets 0 to 1999 and
    // character 1 covers 1000 to 2999, with equal text in the shared part. Rows must therefore be
    // told apart by character.
    rc.sold = rows(c * 1000, 2000, "5,B,m,k,Name");
    rc.bought = rows(c * 1000, 300, "S,,k,Name");
    rc.seen = 5;
    chars.push_back(rc);
  }
  kivtest::write_suite_saved(ver, "ACC", {{"DovraneSuiteAuctionDB", kivtest::auction_db(chars)}});
  const qv::WowFlavor flavor{qv::Flavor::Forever, ver};
  qv::RealFileSystem real;

  // Store and ledger are built anew on each call, so an import after a kill can rely on nothing
  // but the folder's contents.
  auto import_into = [&](const std::string& dir) {
    qv::KivStore store(&real, dir);
    qv::AuctionLedger ledger{&store, 1000};
    return ledger.import_flavor(flavor);
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(import_into(tmp.sub("ref")).ok);
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  qv::KivStore ref_store(&real, tmp.sub("ref"));
  const std::string want = sorted_dump(qv::AuctionLedger{&ref_store, 1000});

  // The kills are spread over the measured time of the reference import, from 1/7 to 6/7 of it. If
  // that took 70000 microseconds, the child is killed after about 10000, 20000 and so on up to
  // 60000.
  for (int i = 0; i < 6; ++i) {
    const std::string dir = tmp.sub("kill" + std::to_string(i));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit: running on into the test would start further rounds and
    // run the destructor of the temporary folder that the parent still uses.
    if (pid == 0) {
      import_into(dir);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(took * (i + 1) / 7));
    ::kill(pid, SIGKILL);
    int status = 0;
    // The wait is repeated when a signal interrupts it. The child must be gone before the next
    // import, or two processes could write to the same folder.
    while (::waitpid(pid, &status, 0) < 0) {}
    auto healthy = import_into(dir);
    EXPECT_TRUE(healthy.ok) << healthy.message;
    EXPECT_TRUE(healthy.problems.empty());
    qv::KivStore store(&real, dir);
    EXPECT_EQ(sorted_dump(qv::AuctionLedger{&store, 1000}), want) << "kill " << i;
  }
}

}  // namespace
