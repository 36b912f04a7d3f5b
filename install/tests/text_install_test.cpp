// The text-mode installer driven by a scripted person. Every scenario's
// whole transcript (what was said, asked and answered) is compared with a
// file under install/tests/data/text_ui/; run with KIV_UPDATE_TRANSCRIPTS=1
// to write the files anew after a deliberate change of the conversation.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv.h"
#include "install/qvc/qv_install.h"
#include "install/qvc/tests/qvc_test_env.h"
#include "install_fixture.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using insttest::names_in;
using insttest::tree_digest;
using kivtest::GameFixture;
using kivtest::TempDir;

// A person who answers from a script, in order: "yes", "no" or "cancel" to
// a question; a folder path or "cancel" when asked for a folder; "again" or
// "give up" while the game runs. Everything goes into the transcript.
struct ScriptedPerson {
  std::vector<std::string> script;
  std::size_t next = 0;
  std::string transcript;
  int waits = 0;
  std::function<void()> on_wait;  // runs before each answer about the game

  qv_ui ui{this, &say, &ask, &choose_folder, &wait_for_game};

  explicit ScriptedPerson(std::vector<std::string> answers = {}) : script(std::move(answers)) {}

  std::string answer() {
    if (next < script.size()) return script[next++];
    transcript += "!! the script has no more answers\n";
    return "cancel";
  }
  static ScriptedPerson& of(void* c) { return *static_cast<ScriptedPerson*>(c); }
  static void say(void* c, const char* line) { of(c).transcript += std::string(line) + "\n"; }
  static int ask(void* c, const char* question) {
    ScriptedPerson& p = of(c);
    std::string q = question;
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = q.find('\n', start);
      std::string line = q.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      p.transcript += line.empty() ? "?\n" : "? " + line + "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    std::string a = p.answer();
    p.transcript += "> " + a + "\n";
    return a == "yes" ? 1 : a == "no" ? 0 : -1;
  }
  static char* choose_folder(void* c) {
    ScriptedPerson& p = of(c);
    std::string a = p.answer();
    p.transcript += "[choose a folder] > " + a + "\n";
    return a == "cancel" ? nullptr : qv_strdup(a.c_str());
  }
  static int wait_for_game(void* c, const char* root) {
    ScriptedPerson& p = of(c);
    p.waits++;
    if (p.on_wait) p.on_wait();
    std::string a = p.answer();
    p.transcript += std::string("[the game runs from ") + root + "] > " + a + "\n";
    return a == "again" ? 1 : 0;
  }
};

const char kAccountTxt[] = "Thandrel: enabled\nThandrel_QuestData: enabled\nThandrel_RouteData: disabled\n";

// One run: a payload, search places and a backup folder, all in a
// temporary folder, and game roots made on demand.
struct Scene {
  TempDir tmp;
  std::string payload = tmp.sub("payload");
  std::string backups = tmp.sub("backups");
  std::string apps = tmp.sub("apps"), volumes = tmp.sub("volumes"), home = tmp.sub("home");
  std::string marker = tmp.sub("wow-running");
  std::string version = "2.1.0";
  qv_ctx ctx{};

  explicit Scene(const kivtest::SuiteSpec& spec = {}) {
    kivtest::write_suite(payload, spec);
    ctx.version = version.c_str();
    ctx.backup_root = backups.c_str();
    ctx.search = {apps.c_str(), volumes.c_str(), home.c_str()};
    ctx.running_marker = marker.c_str();
  }

  // A game root with these version folders, each holding suite 2.0.0 and
  // two AddOns.txt files that have the old names switched on.
  std::string game(const std::string& root, const std::vector<std::string>& versions) const {
    GameFixture g(root);
    for (const std::string& v : versions) {
      std::string dir = g.add_version(v);
      kivtest::SuiteSpec old;
      old.version = "2.0.0";
      old.seed = 7;
      kivtest::write_suite(dir + "/Interface/AddOns", old);
      GameFixture::write_file(dir + "/WTF/Account/ACC/AddOns.txt", kAccountTxt);
      GameFixture::write_file(dir + "/WTF/Account/ACC/Realm/Aerin/AddOns.txt", kAccountTxt);
    }
    return root;
  }

  int run(ScriptedPerson& person) {
    qv_payload p = qv_payload_dir(payload.c_str(), version.c_str());
    int r = qv_run(&ctx, &p, &person.ui);
    qv_payload_dir_free(&p);
    person.transcript += "= result " + std::to_string(r) + "\n";
    return r;
  }

  // The transcript with the temporary folder and time stamps made constant.
  std::string normal(const std::string& transcript) const {
    std::string s = transcript;
    for (std::size_t at; (at = s.find(tmp.path())) != std::string::npos;) s.replace(at, tmp.path().size(), "<TMP>");
    static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}");
    return std::regex_replace(s, stamp, "<STAMP>");
  }
};

void expect_transcript(const std::string& name, const std::string& actual) {
  const std::string path = std::string(KIV_SOURCE_DIR) + "/install/tests/data/text_ui/" + name + ".txt";
  if (std::getenv("KIV_UPDATE_TRANSCRIPTS")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(TempDir::read(path), actual) << "transcript " << path;
}

std::vector<std::string> backups_in(const std::string& dir) { return names_in(dir); }

TEST(TextInstall, IncompletePayloadEndsBeforeAnySearch) {
  Scene s;
  s.version = "2.2.0";
  s.ctx.version = s.version.c_str();
  s.game(s.apps + "/World of Warcraft", {"_forever_"});
  ScriptedPerson person;
  EXPECT_EQ(s.run(person), 1);
  expect_transcript("payload_incomplete", s.normal(person.transcript));
  EXPECT_TRUE(backups_in(s.backups).empty());
}

TEST(TextInstall, NoGameFoundThenAFolderWithoutForeverThenCancel) {
  Scene s;
  GameFixture::make_dirs(s.tmp.sub("empty"));
  ScriptedPerson person({s.tmp.sub("empty"), "cancel"});
  EXPECT_EQ(s.run(person), 2);
  expect_transcript("no_game_then_cancel", s.normal(person.transcript));
}

// A root with only "_classic_era_" is skipped with the Classic line said
// once; the person then picks folders until one has "_forever_". The backup
// goes to the default place in the documents folder.
TEST(TextInstall, ClassicOnlyRootIsSkippedAndAFolderIsChosen) {
  Scene s;
  s.game(s.apps + "/World of Warcraft", {"_classic_era_"});
  const std::string classic_too = s.game(s.tmp.sub("old/World of Warcraft"), {"_classic_era_"});
  const std::string good = s.game(s.tmp.sub("games/World of Warcraft"), {"_forever_"});
  qvtest::ScopedEnv home("HOME", s.home);
  qvtest::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  s.ctx.backup_root = nullptr;
  ScriptedPerson person({classic_too, good + "/_forever_/"});
  EXPECT_EQ(s.run(person), 0);
  expect_transcript("classic_only_then_pick", s.normal(person.transcript));
  EXPECT_EQ(backups_in(s.home + "/Documents/Thandrel Backups").size(), 1u);
  EXPECT_EQ(TempDir::read(good + "/_forever_/Interface/AddOns/DovraneSuite/DovraneSuite.toc"),
            kivtest::suite_toc("DovraneSuite", "2.1.0"));
}

TEST(TextInstall, TwoRootsAreAskedAboutInTurn) {
  Scene s;
  const std::string first = s.game(s.apps + "/World of Warcraft", {"_forever_"});
  const std::string second = s.game(s.home + "/Applications/World of Warcraft", {"_forever_"});
  const std::string first_state = tree_digest(first);
  ScriptedPerson person({"no", "yes"});
  EXPECT_EQ(s.run(person), 0);
  expect_transcript("two_roots", s.normal(person.transcript));
  EXPECT_EQ(tree_digest(first), first_state);

  ScriptedPerson nobody({"no", "no"});
  EXPECT_EQ(s.run(nobody), 3);
  expect_transcript("two_roots_none", s.normal(nobody.transcript));
  EXPECT_EQ(tree_digest(first), first_state);
}

// "_forever_" and "_classic_era_" in one root, with "_retail_" beside them:
// only "_forever_" is installed into, and the game is closed after the
// first wait.
TEST(TextInstall, ForeverBesideClassicAndRetail) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_forever_", "_classic_era_"});
  GameFixture::make_dirs(root + "/_retail_");
  s.ctx.root = root.c_str();
  const std::string classic = root + "/_classic_era_";
  const std::string classic_state = tree_digest(classic);
  GameFixture::write_file(s.marker, "");
  ScriptedPerson person({"again"});
  person.on_wait = [&] { std::remove(s.marker.c_str()); };
  EXPECT_EQ(s.run(person), 0);
  expect_transcript("forever_and_classic", s.normal(person.transcript));
  EXPECT_EQ(person.waits, 1);
  EXPECT_EQ(tree_digest(classic), classic_state);
  const std::string f = root + "/_forever_";
  EXPECT_EQ(TempDir::read(f + "/WTF/Account/ACC/Realm/Aerin/AddOns.txt"),
            "Thandrel: enabled\nDovraneSuite: enabled\nThandrel_QuestData: enabled\nDovraneSuite_QuestData: "
            "enabled\nThandrel_RouteData: disabled\nDovraneSuite_RouteData: disabled\n");
  EXPECT_FALSE(insttest::any_hidden(f + "/Interface/AddOns"));
  // The backup holds the old suite and the settings as they were.
  auto b = backups_in(s.backups);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(TempDir::read(s.backups + "/" + b[0] + "/_forever_/WTF/Account/ACC/AddOns.txt"), kAccountTxt);
}

TEST(TextInstall, GameStillRunningStopsWithNothingChanged) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_forever_"});
  s.ctx.root = root.c_str();
  GameFixture::write_file(s.marker, "");
  const std::string before = tree_digest(root);
  ScriptedPerson person({"again", "again", "give up"});
  EXPECT_EQ(s.run(person), 3);
  expect_transcript("game_running", s.normal(person.transcript));
  EXPECT_EQ(person.waits, 3);
  EXPECT_EQ(tree_digest(root), before);
  EXPECT_TRUE(backups_in(s.backups).empty());
}

// Several game version folders not known by name: the person is asked about
// each. A failure at the second one undoes the first as well.
TEST(TextInstall, FailureAtTheSecondFolderUndoesBoth) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_alpha_", "_omega_"});
  s.ctx.root = root.c_str();
  s.ctx.fail_at = "copy:_omega_";
  const std::string alpha = tree_digest(root + "/_alpha_"), omega = tree_digest(root + "/_omega_");
  ScriptedPerson person({"yes", "yes"});
  EXPECT_EQ(s.run(person), 1);
  expect_transcript("second_folder_fails", s.normal(person.transcript));
  EXPECT_EQ(tree_digest(root + "/_alpha_"), alpha);
  EXPECT_EQ(tree_digest(root + "/_omega_"), omega);
  EXPECT_EQ(backups_in(s.backups).size(), 1u);
}

// The commit point that cannot be written is a failure like any other: both
// folders are put back and the install says so.
TEST(TextInstall, UnwrittenCommitPointPutsBothBack) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_alpha_", "_omega_"});
  s.ctx.root = root.c_str();
  const std::string alpha = tree_digest(root + "/_alpha_"), omega = tree_digest(root + "/_omega_");
  qv_txn_set_hook(
      [](void*, const char* op, const char*, const char* line) {
        return std::string(op) == "log" && line && std::string(line) == "commit" ? 1 : 0;
      },
      nullptr);
  ScriptedPerson person({"yes", "yes"});
  const int status = s.run(person);
  qv_txn_set_hook(nullptr, nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_NE(person.transcript.find("Something went wrong: the install could not be marked as finished in " + root +
                                   "/_alpha_/Interface/AddOns/.thandrel-log-"),
            std::string::npos)
      << person.transcript;
  EXPECT_NE(person.transcript.find("Your add-ons and settings are as they were before."), std::string::npos);
  EXPECT_EQ(person.transcript.find("installed. Your settings"), std::string::npos) << person.transcript;
  EXPECT_EQ(tree_digest(root + "/_alpha_"), alpha);
  EXPECT_EQ(tree_digest(root + "/_omega_"), omega);
}

TEST(TextInstall, UnknownFoldersAllRefusedOrCancelled) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_alpha_", "_omega_"});
  s.ctx.root = root.c_str();
  ScriptedPerson no({"no", "no"});
  EXPECT_EQ(s.run(no), 3);
  ScriptedPerson cancel({"yes", "cancel"});
  EXPECT_EQ(s.run(cancel), 3);
  expect_transcript("unknown_folders_refused", s.normal(no.transcript + cancel.transcript));
  EXPECT_TRUE(backups_in(s.backups).empty());
}

// With the guide engine in the payload: a stand-in "Lodemark" is moved into
// the backup and a foreign one is kept, and both are reported.
TEST(TextInstall, LodemarkStandInAndForeignLodemarkAreReported) {
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  Scene s(spec);
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_alpha_", "_omega_"});
  GameFixture::write_file(root + "/_alpha_/Interface/AddOns/Lodemark/Lodemark.toc",
                          "## Title: Lodemark\n## X-Dovrane-StandIn: 1\n");
  GameFixture::add_addon(root + "/_omega_", "Lodemark");
  const std::string foreign = tree_digest(root + "/_omega_/Interface/AddOns/Lodemark");
  s.ctx.root = root.c_str();
  ScriptedPerson person({"yes", "yes"});
  EXPECT_EQ(s.run(person), 0);
  expect_transcript("lodemark_and_foreign", s.normal(person.transcript));
  EXPECT_FALSE(qv_exists((root + "/_alpha_/Interface/AddOns/Lodemark").c_str()));
  EXPECT_EQ(tree_digest(root + "/_omega_/Interface/AddOns/Lodemark"), foreign);
}

TEST(TextInstall, BackupFailureChangesNothing) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_forever_"});
  const std::string blocked = s.tmp.write("a-file", "x") + "/backups";
  s.ctx.root = root.c_str();
  s.ctx.backup_root = blocked.c_str();
  const std::string before = tree_digest(root);
  ScriptedPerson person;
  EXPECT_EQ(s.run(person), 1);
  expect_transcript("backup_fails", s.normal(person.transcript));
  EXPECT_EQ(tree_digest(root), before);
}

// A file or a dangling link where the install puts a folder is named and
// refused before the backup, however often the installer is run again, so
// the good backups already there are never pushed out.
TEST(TextInstall, NameHeldByAFileOrADanglingLinkIsRefusedBeforeTheBackup) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_forever_"});
  s.ctx.root = root.c_str();
  ScriptedPerson first;
  ASSERT_EQ(s.run(first), 0);
  const std::vector<std::string> good = backups_in(s.backups);
  ASSERT_EQ(good.size(), 1u);

  const std::string addons = root + "/_forever_/Interface/AddOns";
  for (const bool link : {false, true}) {
    const std::string way = addons + (link ? "/DovraneSuite_Plans" : "/DovraneSuite_RouteData");
    std::filesystem::remove_all(way);
    if (link)
      std::filesystem::create_symlink(s.tmp.sub("gone"), way);
    else
      GameFixture::write_file(way, "not a folder");
    const std::string before = tree_digest(root);
    for (int i = 0; i < QV_BACKUPS_KEPT + 1; i++) {
      ScriptedPerson person;
      EXPECT_EQ(s.run(person), 1);
      if (i == 0) expect_transcript(link ? "name_taken_by_link" : "name_taken_by_file", s.normal(person.transcript));
    }
    EXPECT_EQ(tree_digest(root), before);
    EXPECT_EQ(backups_in(s.backups), good);
    std::filesystem::remove(way);
  }
}

// Refuses reading one AddOns.txt, to show the warning of a migration that
// could not finish after a good install.
int refuse_account_read(void*, const char* op, const char* path) {
  return std::string(op) == "read" && std::string(path).find("/ACC/AddOns.txt") != std::string::npos;
}

TEST(TextInstall, AddOnsTxtThatCannotBeReadIsWarnedAbout) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_forever_"});
  s.ctx.root = root.c_str();
  qv_addons_set_hook(&refuse_account_read, nullptr);
  ScriptedPerson person;
  int r = s.run(person);
  qv_addons_set_hook(nullptr, nullptr);
  EXPECT_EQ(r, 0);
  expect_transcript("addons_txt_warning", s.normal(person.transcript));
  EXPECT_EQ(TempDir::read(root + "/_forever_/WTF/Account/ACC/AddOns.txt"), kAccountTxt);
}

// A folder the installer may not write into. As root, the run happens in a
// child process that has given up its rights; otherwise the folder is made
// read-only for the run.
TEST(TextInstall, FolderNotWritable) {
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_forever_"});
  s.ctx.root = root.c_str();
  const std::string addons = root + "/_forever_/Interface/AddOns";
  const std::string before = tree_digest(root);
  std::string transcript;
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(s.tmp.path().c_str(), 0755), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      ScriptedPerson person;
      s.run(person);
      const std::string& t = person.transcript;
      std::size_t done = 0;
      while (done < t.size()) {
        ssize_t w = write(fds[1], t.data() + done, t.size() - done);
        if (w <= 0) _exit(4);
        done += static_cast<std::size_t>(w);
      }
      _exit(0);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) transcript.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    ASSERT_EQ(chmod(addons.c_str(), 0555), 0);
    ScriptedPerson person;
    s.run(person);
    chmod(addons.c_str(), 0755);
    transcript = person.transcript;
  }
  expect_transcript("not_writable", s.normal(transcript));
  EXPECT_EQ(tree_digest(root), before);
  EXPECT_TRUE(backups_in(s.backups).empty());
}

TEST(TextInstall, SupportingFunctions) {
  Scene s;
  const std::string both = s.game(s.tmp.sub("a/World of Warcraft"), {"_classic_era_", "_forever_"});
  const std::string classic = s.game(s.tmp.sub("b/World of Warcraft"), {"_classic_era_"});
  qvtest::List flavors;
  int skipped = -1;
  qv_install_flavors(both.c_str(), &flavors.l, &skipped);
  EXPECT_EQ(flavors.items(), std::vector<std::string>{both + "/_forever_"});
  EXPECT_EQ(skipped, 1);

  qvtest::List roots;
  qv_install_roots(&s.ctx, classic.c_str(), &roots.l, &skipped);
  EXPECT_TRUE(roots.items().empty());
  EXPECT_EQ(skipped, 1);
  qv_install_roots(&s.ctx, (both + "/_forever_").c_str(), &roots.l, &skipped);
  qv_install_roots(&s.ctx, both.c_str(), &roots.l, &skipped);
  EXPECT_EQ(roots.items(), std::vector<std::string>{both});
  EXPECT_EQ(skipped, 0);
}

}  // namespace

namespace {

using kivtest::shell_quote;

// Runs kivtool with the given standard input; the exit status and the
// output (standard output and error together).
std::pair<int, std::string> tool(const std::string& args, const std::string& input) {
  kivtest::ToolOptions o;
  o.input = input;
  o.together = true;
  const kivtest::ToolRun r = kivtest::run_kivtool(args, o);
  return {r.status, r.out};
}

TEST(TextInstallTool, RunsTheConversationOnTheTerminal) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Scene s;
  const std::string root = s.game(s.tmp.sub("World of Warcraft"), {"_alpha_", "_omega_"});
  const std::string omega = tree_digest(root + "/_omega_");
  const std::string common = "text-install " + shell_quote(s.payload) + " " + shell_quote(root) + " --backup-root " +
                             shell_quote(s.backups) + " --running-marker " + shell_quote(s.marker);

  auto [code, out] = tool(common, "maybe\ny\nn\n");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\nInstall Dovrane Suite into this game folder?\n\n" + root +
                     "/_alpha_\n[y = yes, n = no, q = cancel] > [y = yes, n = no, q = cancel] > "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  installing into " + root + "/_alpha_\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("  installing into " + root + "/_omega_\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nDovrane Suite 2.1.0 installed."), std::string::npos) << out;
  EXPECT_EQ(TempDir::read(root + "/_alpha_/Interface/AddOns/DovraneSuite/DovraneSuite.toc"),
            kivtest::suite_toc("DovraneSuite", "2.1.0"));
  EXPECT_EQ(tree_digest(root + "/_omega_"), omega);

  std::tie(code, out) = tool(common, "q\n");
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("Nothing was changed.\nkivtool: text-install ended with result 3 (stopped)\n"), std::string::npos)
      << out;

  std::tie(code, out) = tool("text-install " + shell_quote(s.payload), "");
  EXPECT_EQ(code, 2) << out;
}

}  // namespace
