// The carried profession tables as plain text without Qt: the same bytes as
// the Qt resources the window program reads, and the plan command that uses
// them running in the plain kivtool alone.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

#include "professions/prof_carried.h"
#include "professions/prof_data.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

TEST(ProfCarried, SameBytesAsTheResources) {
  struct Table {
    const char* game;
    const char* resource;
  };
  for (const Table& t : {Table{"era", "professions-classic.lua"}, Table{"forever", "professions-forever.lua"}}) {
    QFile f(QStringLiteral(":/professions/") + QString::fromLatin1(t.resource));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << t.resource;
    const QByteArray bytes = f.readAll();
    const std::string_view text = kiv::carried_prof_text(t.game);
    ASSERT_EQ(text.size(), static_cast<std::size_t>(bytes.size())) << t.game;
    EXPECT_TRUE(text == std::string_view(bytes.constData(), text.size())) << t.game;
    const kiv::ProfDataResult r = kiv::load_prof_data(text);
    ASSERT_TRUE(r.data) << r.error;
    EXPECT_EQ(r.data->game, t.game);
  }
  // Only the two game words, exactly.
  for (const char* word : {"", "classic", "Era", "era ", "forever\n", "mars"})
    EXPECT_TRUE(kiv::carried_prof_text(word).empty()) << word;
}

// A copy of kivtool in a folder of its own has no kivtool-qt beside it to
// hand a command on to: the plan must still come out, the same as from the
// built pair, while a Qt command cannot run there.
TEST(ProfCarried, KivtoolPlansWithoutItsQtPartner) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir dir;
  const std::string lone = dir.sub("kivtool");
  std::filesystem::copy_file(kivtest::kivtool_path(), lone);
  for (const char* args :
       {"prof-plan --level 15 era Tailoring 1 300", "prof-plan --fastest --side H --mining forever Blacksmithing 1 300",
        "prof-plan era Knitting 1 300"}) {
    const kivtest::ToolRun alone = kivtest::run_shell(kivtest::shell_quote(lone) + " " + args);
    const kivtest::ToolRun pair = kivtest::run_kivtool(args);
    EXPECT_EQ(alone.status, pair.status) << args << "\n" << alone.err;
    EXPECT_EQ(alone.out, pair.out) << args;
    EXPECT_EQ(alone.err, pair.err) << args;
  }
  const kivtest::ToolRun qt = kivtest::run_shell(kivtest::shell_quote(lone) + " prof-check");
  EXPECT_EQ(qt.status, 1);
  EXPECT_EQ(qt.err, "kivtool: cannot start kivtool-qt beside kivtool\n");
}

}  // namespace
