// kivtool icon-list, icon-image and icon-cache, when the harness is built.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "icon_test_support.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using icontest::address;
using kivtest::shell_quote;

// Writes one answer file, making its parent directories first because QFile does not. ASSERT_TRUE
// needs a function that returns void, and on failure it leaves only this helper: the calling test
// goes on.
void save(const std::string& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(KivtoolIcons, ListImageAndCache) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  icontest::gui_app();
  kivtest::TempDir tmp;
  // The ages below are offsets from the real clock, because the first cache run gets no --now.
  const long long now = QDateTime::currentSecsSinceEpoch();
  // Each id leads to a different outcome later: 1 and 2 load, 3 has no picture file among the
  // answers, 4 is refused for its size, and 5 is left out of the list altogether.
  save(tmp.sub("ans/list.json"), icontest::list_answer("eu", now - 100,
                                                       {{1, address("A.png", "eu")},
                                                        {2, address("b.jpg", "eu")},
                                                        {3, address("c.png", "eu")},
                                                        {4, address("big.png", "eu")}}));
  save(tmp.sub("ans/list.etag"), "\"L1\"\n");
  save(tmp.sub("ans/a.png"), icontest::picture(4, 5));
  save(tmp.sub("ans/b.jpg"), icontest::picture(6, 2, "JPEG"));
  save(tmp.sub("ans/big.png"), icontest::picture(513, 1));
  save(tmp.sub("ans/bad.bmp"), icontest::picture(2, 2, "BMP"));
  kivtest::ToolOptions quiet;
  quiet.env = {{"QT_LOGGING_RULES", "*=false"}};

  kivtest::ToolRun r = kivtest::run_kivtool("icon-list " + shell_quote(tmp.sub("ans/list.json")), quiet);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "region eu updated " + std::to_string(now - 100) + " icons 4\n");
  r = kivtest::run_kivtool("icon-list " + shell_quote(tmp.sub("ans/a.png")), quiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "refused\n");
  // kivtool reads plain answers itself and hands others to the full reader
  // in kivtool-qt: a leading byte order mark reads alike, a broken answer is refused.
  QFile list(QString::fromStdString(tmp.sub("ans/list.json")));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QByteArray answer = list.readAll();
  save(tmp.sub("ans/bom.json"), "\xef\xbb\xbf" + answer);
  // Keeps the byte order mark as well, so the missing last byte is the only difference from
  // bom.json and must be the cause of the refusal.
  save(tmp.sub("ans/cut.json"), "\xef\xbb\xbf" + answer.chopped(1));
  r = kivtest::run_kivtool("icon-list " + shell_quote(tmp.sub("ans/bom.json")), quiet);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "region eu updated " + std::to_string(now - 100) + " icons 4\n");
  r = kivtest::run_kivtool("icon-list " + shell_quote(tmp.sub("ans/cut.json")), quiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "refused\n");
  EXPECT_EQ(kivtest::run_kivtool("icon-image " + shell_quote(tmp.sub("ans/a.png")), quiet).out, "png 4x5\n");
  EXPECT_EQ(kivtest::run_kivtool("icon-image " + shell_quote(tmp.sub("ans/b.jpg")), quiet).out, "jpeg 6x2\n");
  EXPECT_EQ(kivtest::run_kivtool("icon-image " + shell_quote(tmp.sub("ans/big.png")), quiet).out, "refused\n");
  EXPECT_EQ(kivtest::run_kivtool("icon-image " + shell_quote(tmp.sub("ans/bad.bmp")), quiet).out, "refused\n");

  const std::string data = tmp.sub("data");
  tmp.write("data/icons/stale.png.Ab12Cd", "x");
  // Set after the write, which would otherwise leave a fresh time. 90000 seconds is 25 hours, old
  // enough for the first cache run to sweep the file; notes.txt stays out of that count.
  icontest::set_mtime(QString::fromStdString(tmp.sub("data/icons/stale.png.Ab12Cd")), now - 90000);
  tmp.write("data/icons/notes.txt", "x");
  const std::string cache = "icon-cache " + shell_quote(data) + " eu --answers " + shell_quote(tmp.sub("ans"));
  // Four pictures are asked for although only two load: 3 and 4 are in the list and fail
  // afterwards, while 5 is not listed and costs no request.
  r = kivtest::run_kivtool(cache + " 1 2 3 4 5", quiet);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 loaded 4x5\n2 loaded 6x2\n3 none\n4 none\n5 none\nlist requests 1\npicture requests 4\nswept 1\n");
  // Uses the data directory the first run filled, so the order of the runs matters. After 3700
  // seconds the list is asked for again, but both pictures come from disk and nothing is left to
  // sweep.
  r = kivtest::run_kivtool(cache + " --now " + std::to_string(now + 3700) + " 1 2", quiet);
  EXPECT_EQ(r.out, "1 loaded 4x5\n2 loaded 6x2\nlist requests 1\npicture requests 0\nswept 0\n");
  r = kivtest::run_kivtool("icon-cache " + shell_quote(data) + " eu --offline 1 3", quiet);
  EXPECT_EQ(r.out, "1 loaded 4x5\n3 none\nlist requests 0\npicture requests 0\nswept 0\n");
  // With neither --answers nor --offline the command line is refused.
  EXPECT_EQ(kivtest::run_kivtool("icon-cache " + shell_quote(data) + " eu 1", quiet).status, 2);
}

}  // namespace
