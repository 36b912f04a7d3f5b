/*
 * Checks how Kiv opens saved files for viewing, keeps its journal and hands out its writer. Each
 * test that needs a Kiv builds a World first and passes the Env from env() to the Kiv, which then
 * works on real files in a temporary folder with a scripted process and a fixed clock. Tests that
 * read a file go through account_file(), which writes the text and returns the descriptor that
 * open_saved_data() takes. The view that comes back is judged by its status, words and tables
 * together.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/kiv.h"
#include "app/saved_data.h"
#include "core/saved_vars_writer.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"

namespace {

using kivtest::GameFixture;
using kivtest::TempDir;
using Lines = std::vector<std::string>;

// Member order matters: forever is built from tmp, so tmp has to be declared before it. The Env
// holds pointers to fs, wow and clock, so a World must outlive the Kiv made from it; the tests get
// this by declaring the World first.
struct World {
  TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock;
  std::string forever = GameFixture(tmp.sub("World of Warcraft")).add_forever();

  // With false the data folder path is left empty, which is how the journal test gets a Kiv that
  // has nowhere to store entries.
  kiv::Env env(bool with_data_dir = true) {
    kiv::Env e = kivtest::test_env(tmp, fs.get(), &wow, &clock, kivtest::GameSearch::Nowhere);
    if (!with_data_dir) e.data_dir.clear();
    return e;
  }

  // Writes the text to disk before returning the descriptor. Every call uses the same account and
  // file name, so a second call in one World replaces the text, and an earlier descriptor would
  // then read the new one.
  qv::SavedVarsFile account_file(const std::string& text) {
    GameFixture::write_account_saved(forever, "ACC", "DovraneSuite.lua", text);
    qv::SavedVarsFile f;
    f.flavor_dir = forever;
    f.flavor = qv::Flavor::Forever;
    f.account = "ACC";
    return f;
  }
};

TEST(ReadWords, EveryStatus) {
  const char* left = "The file was left exactly as it is.";
  struct Case {
    // Held as an int so that values without a headline, here 6 and 99, can be cast in as well.
    // They still get the line saying the file was left as it is.
    int status;
    const char* headline;
    Lines lines;
  } cases[] = {
      {0, "This is what the game last saved. Dovrane Kiv only reads it here.", {}},
      {1, "This saved file is not there any more.", {}},
      {2, "This saved file could not be opened.", {left}},
      {3, "The game is writing this file right now. Try again in a moment.", {left}},
      {4, "This saved file is too large to show.", {left}},
      {5,
       "This saved file cannot be read as plain saved data, so Dovrane Kiv will not open it.",
       {"Dovrane Kiv never runs a saved file, and never writes over one it cannot read.", left}},
      {6, "", {left}},
      {99, "", {left}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    kiv::Words w = kiv::read_words(static_cast<qv::ReadStatus>(c.status));
    EXPECT_EQ(w.headline, c.headline);
    EXPECT_EQ(w.lines, c.lines);
  }
}

TEST(OpenSavedData, ReadsTablesInFileOrder) {
  World w;
  kiv::Kiv kiv(w.env());
  const std::string text =
      "\nDovraneSuiteDB = {\n\t[\"name\"] = \"Aerin\",\n\t[3] = true,\n}\n"
      "DovraneSuiteAuctionDB = {\n}\n";
  qv::SavedVarsFile file = w.account_file(text);
  kiv::SavedDataView v = kiv.open_saved_data(file);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.status, qv::ReadStatus::ok);
  EXPECT_EQ(v.path, file.path());
  // The size is in bytes and covers the whole text, including the blank first line that belongs to
  // no table.
  EXPECT_EQ(v.size, text.size());
  EXPECT_FALSE(v.cut);
  EXPECT_EQ(v.words.headline, "This is what the game last saved. Dovrane Kiv only reads it here.");
  EXPECT_TRUE(v.words.lines.empty());
  ASSERT_EQ(v.tables.size(), 2u);
  EXPECT_EQ(v.tables[0].name, "DovraneSuiteDB");
  EXPECT_EQ(v.tables[0].root.label, "DovraneSuiteDB");
  EXPECT_EQ(v.tables[0].root.text, "2 entries");
  ASSERT_EQ(v.tables[0].root.children.size(), 2u);
  EXPECT_EQ(v.tables[0].root.children[0].label, "name");
  EXPECT_EQ(v.tables[0].root.children[0].text, "\"Aerin\"");
  // A text key is labelled bare and a number key in brackets, so the key 3 cannot be mistaken for
  // the text "3".
  EXPECT_EQ(v.tables[0].root.children[1].label, "[3]");
  EXPECT_EQ(v.tables[1].root.text, "0 entries");
}

TEST(OpenSavedData, RefusalsAndReadFailures) {
  World w;
  kiv::Kiv kiv(w.env());

  qv::SavedVarsFile bad;
  bad.flavor_dir = w.forever;
  bad.flavor = qv::Flavor::ClassicEra;  // the folder is "_forever_"
  bad.account = "ACC";
  kiv::SavedDataView v = kiv.open_saved_data(bad);
  EXPECT_FALSE(v.ok);
  // The refusal comes back as unreadable but with its own headline, no lines and an empty path, so
  // the status alone does not tell which words belong to it.
  EXPECT_EQ(v.status, qv::ReadStatus::unreadable);
  EXPECT_EQ(v.words.headline, "This is not one of Dovrane Suite's saved files, so Dovrane Kiv will not open it.");
  EXPECT_TRUE(v.words.lines.empty());
  EXPECT_TRUE(v.path.empty());

  qv::SavedVarsFile missing;
  missing.flavor_dir = w.forever;
  missing.flavor = qv::Flavor::Forever;
  // Folder and version agree this time, so the request passes the check above and fails only
  // because nothing was written for this account.
  missing.account = "NOBODY";
  v = kiv.open_saved_data(missing);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.status, qv::ReadStatus::missing);
  EXPECT_EQ(v.words.headline, "This saved file is not there any more.");
  EXPECT_TRUE(v.words.lines.empty()) << "no no-tables line for a file that was not read";

  v = kiv.open_saved_data(w.account_file("x = 1 +\n"));
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.status, qv::ReadStatus::not_plain);
  EXPECT_EQ(v.words, kiv::read_words(qv::ReadStatus::not_plain));
  EXPECT_TRUE(v.tables.empty());

  // A text one byte over the reader's limit: the headline names the limit.
  v = kiv.open_saved_data(w.account_file("x = \"" + std::string(1048577, 'a') + "\"\n"));
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.status, qv::ReadStatus::not_plain);
  // The status is the same as for the broken text above. Only the headline is replaced; the
  // explaining lines still come from read_words().
  EXPECT_EQ(v.words.headline,
            "This saved file holds a text longer than 1 MiB (1,048,576 bytes), the longest text "
            "Dovrane Kiv reads, so Dovrane Kiv will not open it.");
  EXPECT_EQ(v.words.lines, kiv::read_words(qv::ReadStatus::not_plain).lines);
}

TEST(OpenSavedData, EmptyFileAndCutTreeAddTheirLines) {
  World w;
  kiv::Kiv kiv(w.env());
  kiv::SavedDataView v = kiv.open_saved_data(w.account_file(""));
  ASSERT_TRUE(v.ok);
  EXPECT_TRUE(v.tables.empty());
  // An empty file counts as a successful read with zero tables. The extra line keeps the user from
  // taking the blank view for a failure.
  EXPECT_EQ(v.words.lines, Lines{"The file is there, but it holds no saved tables yet."});

  std::string text = "A = {\n";
  // 501 entries are one more than a table shows, and the 2001-byte text below is one byte more
  // than a text shows. Both cuts happen in one file, yet the explaining line is expected once.
  for (int i = 1; i <= 501; ++i) text += "\t" + std::to_string(i) + ",\n";
  text += "}\nB = \"" + std::string(2001, 'x') + "\"\n";
  v = kiv.open_saved_data(w.account_file(text));
  ASSERT_TRUE(v.ok);
  EXPECT_TRUE(v.cut);
  EXPECT_EQ(v.words.lines, Lines{"Very long lists and texts are cut short on screen. The file "
                                 "itself is whole and was not changed."});
  ASSERT_EQ(v.tables.size(), 2u);
  // 500 entries plus the closing "..." child.
  EXPECT_EQ(v.tables[0].root.children.size(), 501u);
  EXPECT_EQ(v.tables[0].root.children.back().label, "...");
}

TEST(OpenSavedData, TheNodeBudgetSpansTheWholeFile) {
  World w;
  kiv::Kiv kiv(w.env());
  std::string text;
  for (int t = 0; t < 50; ++t) {
    text += "T" + std::to_string(t) + " = {\n";
    for (int i = 0; i < 500; ++i) text += "1,";
    text += "}\n";
  }
  kiv::SavedDataView v = kiv.open_saved_data(w.account_file(text));
  ASSERT_TRUE(v.ok);
  ASSERT_EQ(v.tables.size(), 50u);
  // Counts real entries only. The file holds 50 * 500 = 25,000, the budget allows 20,000, and the
  // "..." children of the last ten tables would otherwise push the count to 20,010.
  size_t shown = 0;
  for (const auto& t : v.tables)
    for (const auto& c : t.root.children)
      if (c.label != "...") ++shown;
  EXPECT_EQ(shown, 20000u);
  // Tables 0 to 39 use up 40 * 500 = 20,000, so table 40 is the first with nothing but its "..."
  // child.
  EXPECT_EQ(v.tables[40].root.children.size(), 1u);
}

TEST(Kiv, ConstructionAndDestructionTouchNoFile) {
  World w;
  kivtest::FaultFs fs;
  kiv::Env e = w.env();
  // The counting file system replaces the real one before the Kiv exists. The Kiv lives in a block
  // of its own, so the counts checked below include its destructor.
  e.fs = &fs;
  { kiv::Kiv kiv(std::move(e)); }
  for (int op = 0; op < kivtest::kFsOpCount; ++op)
    EXPECT_EQ(fs.calls(static_cast<kivtest::FsOp>(op)), 0) << kivtest::fs_op_name(static_cast<kivtest::FsOp>(op));
  EXPECT_EQ(w.clock.calls(), 0);
  EXPECT_EQ(w.wow.calls(), 0);
}

TEST(KivJournal, NeedsADataFolder) {
  World w;
  kiv::Kiv without(w.env(false));
  EXPECT_FALSE(without.add_journal("install", "ok", "installed"));
  EXPECT_TRUE(without.journal().empty());
  // Must run before the second Kiv adds entries, to show that the failed add did not create the
  // folder on its way.
  EXPECT_FALSE(w.fs->exists(w.tmp.sub("data")));

  kiv::Kiv with(w.env(true));
  EXPECT_TRUE(with.journal().empty());
  ASSERT_TRUE(with.add_journal("install", "ok", "Dovrane Suite 1.0.0 is installed."));
  ASSERT_TRUE(with.add_journal("import", "ok", "3 deaths"));
  auto entries = with.journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "install");
  EXPECT_EQ(entries[0].title, "ok");
  EXPECT_EQ(entries[0].text, "Dovrane Suite 1.0.0 is installed.");
  // The exact stamp can be expected because the time comes from the World's fixed clock.
  EXPECT_EQ(entries[0].stamp, "2024-03-05_14-07-09");
  EXPECT_EQ(entries[1].kind, "import");
}

TEST(KivWriter, MadeOnceOverTheBackupRootOfTheEnv) {
  World w;
  kiv::Kiv kiv(w.env());
  qv::SavedVarsFile file = w.account_file("DovraneSuiteDB = {\n}\n");
  qv::SavedVarsWriter& first = kiv.writer();
  // Compares addresses: both calls must return the very same writer, not an equal one.
  EXPECT_EQ(&kiv.writer(), &first);

  auto value = std::make_shared<qv::Table>();
  value->set(qv::Value("k"), qv::Value(1));
  qv::WriteResult r = kiv.writer().write_table(file, "DovraneSuiteDB", qv::Value(value));
  ASSERT_EQ(static_cast<int>(r.status), 0) << r.message;
  // rfind with position 0 is a starts-with test. The added slash keeps a sibling folder such as
  // "backups2" from matching.
  EXPECT_EQ(r.backup.rfind(w.tmp.sub("backups") + "/", 0), 0u) << r.backup;
}

}  // namespace
