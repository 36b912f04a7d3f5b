// The helper's autostart entry, the status sentences, the pause marker and the
// leftover finders.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv.h"
#include "qvc_test_env.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;
using kivtest::GameFixture;
using qvtest::ScopedEnv;
using qvtest::take;

namespace {

// A config folder of its own and a helper program file to point at.
struct AutostartPlace {
  // Declared first because cfg and entry are both built from it; members are destroyed in reverse
  // order, so the temporary folder also outlives them.
  kivtest::TempDir t;
  ScopedEnv cfg{"XDG_CONFIG_HOME", t.sub("config")};
  std::string entry = t.sub("config/autostart/dovrane-kiv-helper.desktop");

  // Writes a tiny script, marks it executable and returns its full path, which the tests later
  // compare with the program the entry names.
  std::string helper(const std::string& rel) const {
    std::string p = t.sub(rel);
    GameFixture::write_file(p, "#!/bin/sh\n");
    chmod(p.c_str(), 0755);
    return p;
  }
};

// Takes one entry from absent to registered and back to absent. The order matters, since each
// check relies on the state the step before it left behind.
TEST(Autostart, EnableStatusDisable) {
  AutostartPlace place;
  const std::string helper = place.helper("bin/dovrane-kiv-helper");
  char msg[512];
  EXPECT_EQ(qv_autostart_status(), 0);
  EXPECT_EQ(qv_autostart_disable(msg, sizeof msg), QV_OK);  // never registered
  EXPECT_STREQ(msg, "");

  EXPECT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_OK);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(qv_autostart_status(), 1);
  EXPECT_EQ(take(qv_autostart_entry_program()), helper);
  std::string text = kivtest::TempDir::read(place.entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
  // The path is quoted and the line ends right after the closing quote, so the entry passes no
  // arguments to the helper.
  EXPECT_NE(text.find("\nExec=\"" + helper + "\"\n"), std::string::npos) << text;
  // A desktop skips the entry once the helper is gone (the package removed).
  EXPECT_NE(text.find("\nTryExec=" + helper + "\n"), std::string::npos) << text;
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : fs::directory_iterator(place.t.sub("config/autostart"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  // Already on: nothing is written again.
  fs::remove(helper);
  // The program file is gone by now, and enabling a missing program fails when nothing is
  // registered (see Failures). QV_OK here therefore shows that an entry already in place is
  // enough.
  EXPECT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_OK);
  EXPECT_STREQ(msg, "");

  EXPECT_EQ(qv_autostart_disable(msg, sizeof msg), QV_OK);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(qv_autostart_status(), 0);
  EXPECT_FALSE(fs::exists(place.entry));
  // With the entry gone there is no program to name: the call gives null, which take turns into
  // nullopt.
  EXPECT_EQ(take(qv_autostart_entry_program()), std::nullopt);
  EXPECT_EQ(qv_autostart_remove_all(msg, sizeof msg), QV_OK);
}

namespace {

// Records every step qv_replace_file takes, and refuses the one named.
struct ReplaceSteps {
  // One "op path" text per step, in the order the steps were asked for, refused ones included.
  std::vector<std::string> steps;
  std::string refuse;
  // The hook holds a pointer to this object, so the object must stay where it is until the
  // destructor takes the hook away. Two recorders must not overlap either, as the second would
  // displace the first.
  ReplaceSteps() { qv_replace_set_hook(&ReplaceSteps::call, this); }
  ~ReplaceSteps() { qv_replace_set_hook(nullptr, nullptr); }
  static int call(void* ctx, const char* op, const char* path) {
    auto* r = static_cast<ReplaceSteps*>(ctx);
    std::string p = path;
    // Cuts whatever follows ".kiv-new" in a temporary name, so "file.txt.kiv-new123" is recorded
    // as "file.txt.kiv-new" and the expected list can be written down in advance. Paths without
    // that part stay whole.
    const std::size_t tmp = p.find(".kiv-new");
    if (tmp != std::string::npos) p = p.substr(0, tmp) + ".kiv-new";
    r->steps.push_back(std::string(op) + " " + p);
    // A nonzero answer makes the step fail.
    return r->refuse == op;
  }
};

}  // namespace

// One routine replaces a whole file: temporary file, write, sync, rename,
// then the folder is synced, so the new name is on disk as well. The
// helper's autostart entry is written through it.
TEST(ReplaceFile, TemporaryFileWriteSyncRenameAndFolderSync) {
  kivtest::TempDir t;
  const std::string path = t.sub("dir/file.txt");
  GameFixture::write_file(path, "old");
  // Set apart from the 0600 passed to qv_replace_file below, so that the mode check can tell a
  // kept mode from the argument.
  chmod(path.c_str(), 0640);
  {
    // The block ends this recorder, and with it the hook, before the loop below installs its own.
    ReplaceSteps steps;
    ASSERT_EQ(qv_replace_file(path.c_str(), "new text", 8, 0600, nullptr, nullptr), QV_OK);
    // Note that "sync-folder" is reported with the path of the file, not of the folder that is
    // synced.
    EXPECT_EQ(steps.steps,
              (std::vector<std::string>{"create " + path + ".kiv-new", "write " + path + ".kiv-new",
                                        "sync " + path + ".kiv-new", "rename " + path, "sync-folder " + path}));
  }
  EXPECT_EQ(kivtest::TempDir::read(path), "new text");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's mode is kept
  // "sync-folder" is not in this list because the rename is done by then, so the old content could
  // no longer be expected after a refusal.
  for (const char* step : {"create", "write", "sync", "rename"}) {
    SCOPED_TRACE(step);
    ReplaceSteps steps;
    steps.refuse = step;
    EXPECT_EQ(qv_replace_file(path.c_str(), "other", 5, 0600, nullptr, nullptr), QV_FAILED);
    EXPECT_EQ(kivtest::TempDir::read(path), "new text");
    // A refusal at any of the four steps, even at the rename when the temporary file is complete,
    // leaves only the original file in the folder.
    EXPECT_EQ(kivtest::names_in(t.sub("dir")), std::vector<std::string>{"file.txt"});
  }

  AutostartPlace place;
  const std::string helper = place.helper("bin/dovrane-kiv-helper");
  ReplaceSteps steps;
  char msg[512];
  ASSERT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_OK) << msg;
  EXPECT_EQ(steps.steps.back(), "sync-folder " + place.entry);
  // Together with the last step checked above, the count shows the entry going through the same
  // five steps as the plain file did.
  EXPECT_EQ(steps.steps.size(), 5u);
}

TEST(Autostart, AwkwardHelperPathsRoundTrip) {
  AutostartPlace place;
  // Between them these hold what the entry format treats specially: spaces, quotes, backquotes,
  // dollar signs, backslashes, percent signs, and a tab and a newline that would break a line in
  // two.
  const char* names[] = {
      "my apps/dovrane kiv helper",
      "quote\"d/it's `here` $HOME/x",
      "back\\slash/100% sure/%f",
      "tab\tand\nline/helper",
  };
  for (const char* rel : names) {
    const std::string helper = place.helper(rel);
    char msg[512];
    ASSERT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_OK) << msg;
    EXPECT_EQ(take(qv_autostart_entry_program()), helper) << rel;
    // The Exec= and TryExec= lines stay one line each; TryExec= holds the
    // path itself with a string value's escapes.
    std::string text = kivtest::TempDir::read(place.entry);
    // The entry has ten lines whatever the path. The newline in the last path, written raw, would
    // raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
    std::string escaped;
    // TryExec= needs only these three escapes. A percent sign stays single here, while in Exec= it
    // is doubled, as the "/50%%" case below shows.
    for (char c : helper) escaped += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    EXPECT_NE(text.find("\nTryExec=" + escaped + "\n"), std::string::npos) << text;
    // Needed before the next round: with an entry in place, enabling would keep it and the next
    // path would never be written.
    ASSERT_EQ(qv_autostart_disable(msg, sizeof msg), QV_OK);
  }
  // Two layers are undone in turn: first the string escapes of the file, then the quoting of the
  // argument. Four backslashes become two and then one; two backslashes and a quote become a
  // backslash and a quote, then a plain quote; "\s" becomes a leading space, which is skipped. An
  // unclosed quote or an empty line gives no argument.
  struct Case {
    const char* exec;
    std::optional<std::string> first;
  } cases[] = {
      {"\"/a b/c\" --background", "/a b/c"},
      {"/plain/prog --x", "/plain/prog"},
      {"\"/q\\\\\\\\uote\"", "/q\\uote"},  // four backslashes in the file are one
      {"\"/p\\\\\"q\"", "/p\"q"},
      {"\"/50%%\"", "/50%"},
      {"\\s\"/lead\"", "/lead"},
      {"\"/unclosed", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(take(qv_desktop_exec_first_arg(c.exec)), c.first) << c.exec;
}

// An older version wrote the entry without TryExec=: checking or registering
// again writes today's text for the program the entry names, and leaves every
// other entry (the user's choice, one with TryExec=, not a file) alone.
TEST(Autostart, OlderEntryGainsTryExec) {
  AutostartPlace place;
  const std::string helper = place.helper("old place/dovrane-kiv-helper");
  char msg[512];
  ASSERT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_OK) << msg;
  // Taken from a real registration, so the comparisons below are byte for byte and follow the text
  // when it changes.
  const std::string today = kivtest::TempDir::read(place.entry);
  // Besides lacking TryExec=, this entry passes "--background". The upgrade drops that argument,
  // because the result must equal today's text.
  const std::string older = "[Desktop Entry]\nType=Application\nName=Dovrane Kiv Helper\nExec=\"" + helper +
                            "\" --background\nX-GNOME-Autostart-enabled=true\n";
  const std::string other = place.helper("bin/dovrane-kiv-helper");
  // Both ways in must upgrade the entry alike: 0 is the plain check, 1 is registering again.
  for (int via_enable : {0, 1}) {
    SCOPED_TRACE(via_enable);
    GameFixture::write_file(place.entry, older);
    // Registering again names today's helper, yet the entry keeps its own.
    const qv_result r =
        via_enable ? qv_autostart_enable_program(other.c_str(), msg, sizeof msg) : qv_autostart_refresh();
    EXPECT_EQ(r, QV_OK);
    EXPECT_EQ(kivtest::TempDir::read(place.entry), today);
    EXPECT_EQ(kivtest::names_in(place.t.sub("config/autostart")),
              std::vector<std::string>{"dovrane-kiv-helper.desktop"});
  }
  // The package was removed before the check: TryExec= now lets the desktop skip it.
  fs::remove(helper);
  GameFixture::write_file(place.entry, older);
  // Unlike a first registration, the check does not need the program to exist; it rewrites the
  // entry from the path it names.
  EXPECT_EQ(qv_autostart_refresh(), QV_OK);
  EXPECT_EQ(kivtest::TempDir::read(place.entry), today);

  // In order: hidden, switched off, already carrying TryExec= (its comment line must survive),
  // naming a program without an absolute path, and naming none. Each must come back byte for byte,
  // with QV_OK, since having nothing to upgrade is no failure.
  const std::string left_alone[] = {
      older + "Hidden=true\n",
      "[Desktop Entry]\nExec=\"" + helper + "\"\nX-GNOME-Autostart-enabled=false\n",
      "[Desktop Entry]\n# kept\nExec=\"" + helper + "\"\nTryExec=" + helper + "\n",
      "[Desktop Entry]\nExec=dovrane-kiv-helper\n",
      "[Desktop Entry]\nType=Application\n",
  };
  for (const std::string& text : left_alone) {
    GameFixture::write_file(place.entry, text);
    EXPECT_EQ(qv_autostart_refresh(), QV_OK) << text;
    EXPECT_EQ(kivtest::TempDir::read(place.entry), text);
  }
  // A link in the entry's place is not written through.
  const std::string elsewhere = place.t.sub("elsewhere.desktop");
  // This text would be upgraded if it were the entry itself, so finding it unchanged proves that
  // the link was not followed.
  GameFixture::write_file(elsewhere, older);
  fs::remove(place.entry);
  fs::create_symlink(elsewhere, place.entry);
  EXPECT_EQ(qv_autostart_refresh(), QV_OK);
  EXPECT_TRUE(fs::is_symlink(place.entry));
  EXPECT_EQ(kivtest::TempDir::read(elsewhere), older);
  // Nothing registered: nothing made.
  fs::remove(place.entry);
  // Checking is not registering: without an entry it succeeds and creates nothing.
  EXPECT_EQ(qv_autostart_refresh(), QV_OK);
  EXPECT_FALSE(fs::exists(place.entry));
}

TEST(Autostart, TurnedOffByTheUser) {
  AutostartPlace place;
  const std::string helper = place.helper("bin/helper");
  // Status 3 needs Hidden=true or X-GNOME-Autostart-enabled=false inside the [Desktop Entry]
  // group. Spaces around the equals sign and CRLF line ends are accepted, but the key must match
  // whole, so "HiddenX" does not count. Any other text here gives 1.
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n", 3},
      {"[Desktop Entry]\r\nExec=/x\r\nX-GNOME-Autostart-enabled=false\r\n", 3},
      {"[Desktop Entry]\nHidden = true\n", 3},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", 1},
      {"[Desktop Entry]\nHiddenX=true\n", 1},
      {"[Desktop Action x]\nHidden=true\n", 1},  // another group
      {"", 1},
  };
  for (const auto& c : cases) {
    GameFixture::write_file(place.entry, c.text);
    EXPECT_EQ(qv_autostart_status(), c.status) << c.text;
  }
  // Enabling leaves the user's choice alone and says where to change it.
  GameFixture::write_file(place.entry, cases[0].text);
  char msg[512];
  // QV_NEEDS_USER is distinct from QV_FAILED: nothing went wrong, but only the person can turn the
  // entry on again.
  EXPECT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_NEEDS_USER);
  EXPECT_STREQ(msg, qv_autostart_words(3));
  EXPECT_EQ(kivtest::TempDir::read(place.entry), cases[0].text);
  // Disabling removes the entry.
  EXPECT_EQ(qv_autostart_disable(msg, sizeof msg), QV_OK);
  EXPECT_EQ(qv_autostart_status(), 0);
}

TEST(Autostart, Failures) {
  AutostartPlace place;
  char msg[512];
  // No such helper program.
  EXPECT_EQ(qv_autostart_enable_program(place.t.sub("missing").c_str(), msg, sizeof msg), QV_FAILED);
  // The sentence is fixed and the system's own reason follows in brackets.
  EXPECT_STREQ(msg,
               "Dovrane Kiv could not add Dovrane Kiv Helper to your desktop's startup applications "
               "(No such file or directory).");
  EXPECT_EQ(qv_autostart_enable_program("relative/helper", msg, sizeof msg), QV_FAILED);
  fs::create_directories(place.t.sub("adir"));
  EXPECT_EQ(qv_autostart_enable_program(place.t.sub("adir").c_str(), msg, sizeof msg), QV_FAILED);
  // None of the three refusals (missing, relative path, folder) may leave an entry behind.
  EXPECT_EQ(qv_autostart_status(), 0);

  // A folder where the entry file should be.
  fs::create_directories(place.entry);
  EXPECT_EQ(qv_autostart_status(), 4);
  // A valid program, so that the failure can only come from the folder in the entry's place.
  const std::string helper = place.helper("bin/helper");
  EXPECT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_FAILED);
  EXPECT_NE(std::string(msg).find("(Is a directory)"), std::string::npos) << msg;
  // Disabling reports success yet leaves the folder alone; it is not an entry, so nothing is
  // registered.
  EXPECT_EQ(qv_autostart_disable(msg, sizeof msg), QV_OK);
  EXPECT_TRUE(fs::is_directory(place.entry));

  // A message is cut to the buffer.
  char small[10] = "xxxxxxxxx";
  EXPECT_EQ(qv_autostart_enable_program(helper.c_str(), small, sizeof small), QV_FAILED);
  // Ten bytes hold nine characters and the terminator.
  EXPECT_STREQ(small, "Dovrane K");
  // A caller that wants no message may pass null with size 0.
  EXPECT_EQ(qv_autostart_enable_program(helper.c_str(), nullptr, 0), QV_FAILED);

  // No config folder at all.
  ScopedEnv no_cfg("XDG_CONFIG_HOME", std::nullopt);
  // Both variables have to go, since HOME/.config is used when XDG_CONFIG_HOME is unset.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(qv_autostart_status(), 4);
  EXPECT_EQ(qv_autostart_enable_program(helper.c_str(), msg, sizeof msg), QV_FAILED);
  EXPECT_STREQ(msg,
               "Dovrane Kiv could not add Dovrane Kiv Helper to your desktop's startup applications "
               "(HOME is not set).");
  EXPECT_EQ(qv_autostart_disable(msg, sizeof msg), QV_OK);
}

TEST(Autostart, DefaultPlaceAndProgram) {
  kivtest::TempDir t;
  ScopedEnv cfg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", t.path());
  EXPECT_EQ(take(qv_autostart_entry_path()), t.path() + "/.config/autostart/dovrane-kiv-helper.desktop");
  // A relative value counts as unset, so the path falls back to HOME/.config again.
  ScopedEnv rel("XDG_CONFIG_HOME", "not/absolute");
  EXPECT_EQ(take(qv_autostart_entry_path()), t.path() + "/.config/autostart/dovrane-kiv-helper.desktop");
  auto prog = take(qv_autostart_default_program());
  ASSERT_TRUE(prog);
  EXPECT_EQ(fs::path(*prog).filename(), "dovrane-kiv-helper");
  // The default helper is looked for beside the running program, which here is the test binary
  // itself.
  EXPECT_EQ(fs::path(*prog).parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
  qv_app_set_background(1);  // nothing to do here
  qv_app_set_background(0);
}

// The numbers are those qv_autostart_status returns; anything outside 0 to 4 gives an empty text,
// never null.
TEST(Autostart, Words) {
  EXPECT_STREQ(qv_autostart_words(0), "Dovrane Kiv does not start when you log in.");
  EXPECT_STREQ(qv_autostart_words(1), "Dovrane Kiv starts when you log in, and waits for World of Warcraft.");
  EXPECT_STREQ(qv_autostart_words(2),
               "Allow Dovrane Kiv Helper in your desktop's startup applications to finish turning this on.");
  EXPECT_STREQ(qv_autostart_words(3),
               "You turned Dovrane Kiv off in your desktop's startup applications. Turn it on there; "
               "Dovrane will not do it for you.");
  EXPECT_STREQ(qv_autostart_words(4),
               "Starting at login is not available on this computer or in this copy of Dovrane Kiv.");
  EXPECT_STREQ(qv_autostart_words(5), "");
  EXPECT_STREQ(qv_autostart_words(-1), "");
}

TEST(PauseMarker, WriteTestClear) {
  kivtest::TempDir t;
  const std::string folder = t.sub("data/DovraneKiv");  // not there yet
  EXPECT_FALSE(qv_is_paused(folder.c_str()));
  EXPECT_EQ(qv_clear_pause(folder.c_str()), QV_OK);
  // Creates the missing folders on the way, two levels here.
  ASSERT_EQ(qv_pause_until_next_login(folder.c_str()), QV_OK);
  const std::string text = kivtest::TempDir::read(folder + "/pause-until-next-login");
  EXPECT_EQ(text, "Dovrane Kiv is paused until the next login (the tray menu's \"Pause until next login\").\n");
  EXPECT_EQ(text.size(), 87u);
  EXPECT_TRUE(qv_is_paused(folder.c_str()));
  EXPECT_EQ(take(qv_pause_marker(folder.c_str())), folder + "/pause-until-next-login");
  EXPECT_EQ(qv_clear_pause(folder.c_str()), QV_OK);
  EXPECT_FALSE(qv_is_paused(folder.c_str()));
  // Looks for the name itself, because qv_is_paused also says no when something other than a file
  // is there.
  EXPECT_FALSE(fs::exists(folder + "/pause-until-next-login"));
}

TEST(PauseMarker, OddPlaces) {
  kivtest::TempDir t;
  // The cast gives both elements the same type; a bare nullptr would keep the list's type from
  // being deduced. Without a folder nothing can be paused, so clearing succeeds while pausing
  // fails.
  for (const char* bad : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(qv_is_paused(bad));
    EXPECT_EQ(qv_pause_until_next_login(bad), QV_FAILED);
    EXPECT_EQ(qv_clear_pause(bad), QV_OK);
    EXPECT_EQ(qv_pause_marker(bad), nullptr);
  }
  // A folder where the marker should be: not paused, cannot be written, and
  // clearing removes it.
  fs::create_directories(t.sub("f/pause-until-next-login/inner"));
  EXPECT_FALSE(qv_is_paused(t.sub("f").c_str()));
  EXPECT_NE(qv_pause_until_next_login(t.sub("f").c_str()), QV_OK);
  // The folder has another one inside it, so clearing has to remove a whole tree, not just a file
  // or an empty folder.
  EXPECT_EQ(qv_clear_pause(t.sub("f").c_str()), QV_OK);
  EXPECT_FALSE(fs::exists(t.sub("f/pause-until-next-login")));
  // A file where the folder should be.
  t.write("file", "");
  EXPECT_EQ(qv_pause_until_next_login(t.sub("file").c_str()), QV_FAILED);
  // A dangling link at the marker's place is removed, its target untouched.
  fs::create_directories(t.sub("g"));
  fs::create_symlink(t.sub("nowhere"), t.sub("g/pause-until-next-login"));
  EXPECT_FALSE(qv_is_paused(t.sub("g").c_str()));
  EXPECT_EQ(qv_clear_pause(t.sub("g").c_str()), QV_OK);
  // symlink_status looks at the link itself. A plain exists follows it and would say no for a
  // dangling link even if the link were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.sub("g/pause-until-next-login"))));
  // Longer than Linux allows for a name or a path, so pausing must fail rather than work on a
  // shortened path.
  std::string long_folder = t.path() + "/" + std::string(5000, 'd');
  EXPECT_EQ(qv_pause_until_next_login(long_folder.c_str()), QV_FAILED);
  EXPECT_FALSE(qv_is_paused(long_folder.c_str()));
}

TEST(Leftovers, Finders) {
  struct Case {
    const char* name;
    int ours;
  } cases[] = {
      {"DovraneKiv", 1},      {"old.DOVRANE.cache", 1},
      {"dovran", 0},          {"Dovrane", 1},
      {"xdovrane", 1},        {"com.thandrel.x.helper", 1},
      {"com.thandrel.x.", 0}, {"COM.THANDREL.X.a", 1},
      {"thandrel", 0},        {"", 0},
  };
  // "dovrane" counts anywhere in the name and in any case. The prefix "com.thandrel.x." also
  // ignores case but needs at least one character after it, so the bare prefix is not ours.
  for (const auto& c : cases) EXPECT_EQ(qv_is_ours(c.name), c.ours) << c.name;
  EXPECT_FALSE(qv_is_ours(nullptr));
  EXPECT_TRUE(qv_is_old_agent("com.thandrel.x.agent.plist"));
  EXPECT_TRUE(qv_is_old_agent("com.thandrel.x.agent.PLIST"));
  EXPECT_FALSE(qv_is_old_agent("com.thandrel.x.agent.txt"));
  // For old agents the prefix must match in case, while the ".plist" ending need not.
  EXPECT_FALSE(qv_is_old_agent("COM.THANDREL.X.agent.plist"));
  EXPECT_TRUE(qv_is_old_agent("com.thandrel.x.a.plist"));  // 22 characters
  // Prefix and ending would have to share one dot: 15 and 6 characters need at least 21, and this
  // name has 20.
  EXPECT_FALSE(qv_is_old_agent("com.thandrel.x.plist"));

  kivtest::TempDir t;
  t.write("a/DovraneKiv", "");
  t.write("a/other", "");
  t.write("b/com.thandrel.x.agent.plist", "");
  const std::string a = t.sub("a"), b = t.sub("b"), missing = t.sub("missing");
  // The null and the missing folder are skipped without ending the search, so b after them is
  // still read.
  const char* folders[] = {a.c_str(), nullptr, missing.c_str(), b.c_str()};
  qvtest::List out;
  qv_list_add(&out.l, "before");
  // The result counts only what this call added; the list keeps its earlier item and holds three.
  EXPECT_EQ(qv_leftovers(folders, 4, &out.l), 2);
  EXPECT_EQ(out.items(), (std::vector<std::string>{"before", a + "/DovraneKiv", b + "/com.thandrel.x.agent.plist"}));
  EXPECT_EQ(qv_leftovers(folders, 0, &out.l), 0);
}

}  // namespace
