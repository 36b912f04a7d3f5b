/*
 * Pins down how icon lists and pictures are read, judged, stored and named. A list's text is
 * followed from a served answer, through a file that puts a header line in front of it, and back
 * from disk, and each stage has its own rules on what it refuses. Answers come from the icontest
 * helpers or are spelled out as JSON, files go into a temporary folder local to the test, and
 * nothing is fetched. The tests share no state beyond the GUI application, which the fixture asks
 * for before each one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdint>

#include "icon_test_support.h"
#include "market/page/icon_list.h"
#include "testsupport/tempdir.h"

namespace {

using namespace kivui::auc;
using icontest::address;
using icontest::list_answer;

class IconHelpers : public ::testing::Test {
 protected:
  // Asked for before each test and not once per run, so a single test picked by a filter still has
  // its GUI application in place.
  void SetUp() override { icontest::gui_app(); }
};

TEST_F(IconHelpers, ListAnswerRules) {
  struct Case {
    QByteArray text;
    bool ok;
  };
  const QString a = address("a.png");
  // The highest value of updated is 100000000000, inclusive; one more refuses the whole answer.
  // Numbers are judged by value, so format 2.0 passes as 2, while the string "2" and the fraction
  // 0.5 do not. The icons must be present and an array, though an empty one will do.
  const std::vector<Case> cases = {
      {list_answer("eu", 100000000000LL, {{1, a}}), true},
      {list_answer("eu", 100000000001LL, {{1, a}}), false},
      {R"({"format":2,"region":"eu","updated":0.5,"icons":[]})", false},
      {R"({"format":2.0,"region":"eu","updated":1,"icons":[]})", true},
      {R"({"format":"2","region":"eu","updated":1,"icons":[]})", false},
      {R"({"format":2,"region":"EU","updated":1,"icons":[]})", false},
      {R"({"format":2,"region":"eu","updated":1})", false},
      {R"({"format":2,"region":"eu","updated":1,"icons":{}})", false},
      {R"([{"format":2,"region":"eu","updated":1,"icons":[]}])", false},
      {"", false},
      {"{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(icon_list_from_answer(c.text).has_value(), c.ok) << c.text.toStdString();

  // A bad entry is dropped without losing the answer. Ids 10000001 and 7.5 are out of range or not
  // whole, 8 has a foreign host, 9 a third element, 11 a number for its address, and "junk" is no
  // pair. That leaves 10, where the later address replaces the earlier, and 10000000, the highest
  // id allowed: two icons.
  auto list = icon_list_from_answer(
      "{\"format\":2,\"region\":\"kr\",\"updated\":5,\"extra\":1,\"icons\":[[10000001,\"" + address("x.png").toUtf8() +
      "\"],[7.5,\"" + address("y.png").toUtf8() + "\"],[8,\"https://elsewhere.example/us/icons/56/z.png\"],[9,\"" +
      address("t.png").toUtf8() + "\",3],[10,\"" + address("old.png").toUtf8() + "\"],[10,\"" +
      address("New.jpg").toUtf8() + "\"],[11,5],\"junk\",[10000000,\"" + address("max.png").toUtf8() + "\"]]}");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->region, "kr");
  EXPECT_EQ(list->updated, 5);
  EXPECT_EQ(list->icons.size(), 2);
  EXPECT_EQ(list->icons.value(10), address("New.jpg"));
  EXPECT_EQ(list->icons.value(10000000), address("max.png"));

  // Skipped entries count too (short ones keep the text under the size cap).
  QByteArray many = "{\"format\":2,\"region\":\"us\",\"updated\":1,\"icons\":[";
  const QByteArray entry = "[1,0]";
  // Makes exactly 200000 entries, the most an answer may hold; the last check adds one more to
  // reach 200001. At six bytes each, comma included, the text is about 1.2 MB.
  for (int i = 0; i < 200000; ++i) many += (i ? "," : "") + entry;
  EXPECT_TRUE(icon_list_from_answer(many + "]}"));
  EXPECT_FALSE(icon_list_from_answer(many + "," + entry + "]}"));
}

// The one-pass reading of plain answers agrees with the full JSON reader on
// every answer: a leading byte order mark sends the same text through the
// full reader (which skips the mark), so each case is read both ways.
TEST_F(IconHelpers, ListAnswerReadsAlikeBothWays) {
  const QByteArray a = address("a.png").toUtf8();
  const QByteArray b = address("b.jpg").toUtf8();
  // JSON lets "/" be written as "\/", so this decodes to the same address as a although its bytes
  // differ. A reader that copied the raw bytes between the quotes would return another address.
  QByteArray escaped = a;
  escaped.replace("/", "\\/");
  const QByteArray head = R"({"format":2,"region":"us","updated":7,"icons":)";
  // No case says whether it should be accepted: the loop below asks only that both readings give
  // the same verdict and the same icons. A broken text is therefore as useful here as a whole one.
  const std::vector<QByteArray> cases = {
      head + "[[1,\"" + a + "\"],[2,\"" + b + "\"]]}",
      head + "[[2,\"" + b + "\"],[1,\"" + a + "\"],[2,\"" + a + "\"]]}",  // unsorted, a later id wins
      head + "[[1,\"" + escaped + "\"],[2,\"" + a + "\\u0041\"]]}",       // escapes in addresses
      head + "[[1,\"" + a + "\\u00e9\"],[2,\"" + a + "\\ud800\"]]}",      // escapes above ASCII
      head + "[[1,\"" + a + "\\a\"]]}",                                   // an escape JSON does not know
      head + "[[1,\"" + a + "\t\"]]}",                                    // a control byte in a string
      head + "[[1,\"" + a + "\x7f\"]]}",
      head + "[[1,\"" + a + "\xc3\xa9\"]]}",
      head + "[[1,\"" + a + "\xc3\"]]}",  // broken UTF-8
      head + "[[-0,\"" + a + "\"],[0,\"" + a + "\"],[999999999999999,\"" + a + "\"],[1000000000,\"" + a + "\"]]}",
      head + "[[1.0,\"" + a + "\"],[2e0,\"" + a + "\"],[1234567890123456,\"" + a + "\"]]}",
      head + "[[01,\"" + a + "\"]]}",
      head + "[[1,\"" + a + "\",],[2,\"" + b + "\"]]}",
      head + "[[1,\"" + a + "\"],]}",
      head + "[[1,\"" + a + "\"]],}",
      head + "[[1,\"" + a + "\"]]} x",
      head + "[[1,\"" + a + "\"]]} \r\n\t",
      head + "[ [ 1 , \"" + a + "\" ] , [ ] , [3] , {\"x\":[1,{\"y\":null}]} , true , null , \"s\" ]}",
      head + "[[{\"k\":[true,false,null]},\"" + a + "\"],[5,[\"" + a + "\"]],[6,\"" + a + "\",7]]}",
      head + "[[1,\"" + a + "\"]],\"format\":2}",  // a name twice
      head + "[[1,\"" + a + "\"]],\"icons\":[]}",
      R"({"form\u0061t":2,"region":"u\u0073","updated":7,"icons":[]})",
      R"({"format":2,"region":"us","updated":7,"icons":[],"other":{"a":[[[[[[[[[[]]]]]]]]]]}})",
      R"({"format":2,"region":"us","updated":7,"icons":[],"note":"caf\u00e9 \ud83d\ude00"})",
      R"({"format":2,"region":"us","updated":-7,"icons":[]})",
      R"({"format":2,"region":"us","updated":7,"icons":[nul]})",
      R"({"format":2,"region":"us","updated":7,"icons":[tru]})",
      R"({"format":2,"region":"us","updated":7,"icons":null})",
      R"({"format":2,"region":"us","updated":7})",
      R"({"format":2 "region":"us","updated":7,"icons":[]})",
      R"({"format":2,"region":"us","updated":7,"icons":[]})",
      R"({ })",
      "{\"format\":2,\"region\":\"us\",\"updated\":7,\"icons\":[" + QByteArray(300, '[') + QByteArray(300, ']') + "]}",
  };
  std::vector<QByteArray> all = cases;
  // And many small changes of a plain answer, made the same way each run.
  const QByteArray base =
      head + "[[1,\"" + escaped + "\"],[2,\"" + b + "\"],[2,\"" + a + "\"],[3,true]],\"x\":[null,-1]}";
  // Bytes that matter to a JSON reader, with control bytes and the two halves of a UTF-8
  // character, so that small edits hit quoting, numbers, nesting and encoding. A zero byte cannot
  // be added this way: the array is built from a C string and would end there.
  const QByteArray bytes = "\"\\/u0189.-+eE[]{},: \t\n\x01\x7f\xc3\xa9tfnrl";
  std::uint32_t seed = 7;
  // A linear congruential generator with a fixed seed, so a failing text comes back on the next
  // run. Unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat
  // in short cycles. From seed 7 the first state is 3429651764, shifted 13397077, and modulo 3
  // that is 1, so the first text gets 1 + 1 = 2 edits. The argument must not be zero.
  auto next = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int i = 0; i < 4000; ++i) {
    QByteArray t = base;
    for (int k = 0, n = 1 + static_cast<int>(next(3)); k < n; ++k) {
      // Position and byte are drawn in separate statements to fix the order of the draws; another
      // order would change the texts. The position is below the current size, so an insert lands
      // before an existing byte, and three removals at most cannot empty the text.
      const auto at = static_cast<qsizetype>(next(static_cast<std::uint32_t>(t.size())));
      const char c = bytes[static_cast<qsizetype>(next(static_cast<std::uint32_t>(bytes.size())))];
      switch (next(3)) {
        case 0: t[at] = c; break;
        case 1: t.insert(at, c); break;
        default: t.remove(at, 1); break;
      }
    }
    all.push_back(t);
  }
  int accepted = 0;
  for (const QByteArray& text : all) {
    const auto plain = icon_list_from_answer(text);
    accepted += plain.has_value();
    const auto full = icon_list_from_answer("\xef\xbb\xbf" + text);
    // Fatal, because the checks below read both results once plain holds a value.
    ASSERT_EQ(plain.has_value(), full.has_value()) << text.toStdString();
    if (!plain) continue;
    EXPECT_EQ(plain->region, full->region) << text.toStdString();
    EXPECT_EQ(plain->updated, full->updated) << text.toStdString();
    ASSERT_EQ(plain->icons.size(), full->icons.size()) << text.toStdString();
    // value() gives an empty string for an id that is not there, so both readings must also drop
    // the same ids, such as 1000000000, which is over the limit of 10000000.
    for (long long id : {-1LL, 0LL, 1LL, 2LL, 3LL, 5LL, 6LL, 999999999999999LL, 1000000000LL})
      EXPECT_EQ(plain->icons.value(id), full->icons.value(id)) << id << " in " << text.toStdString();
  }
  // A refused text skips the content checks, so without this floor the test could pass by refusing
  // everything.
  EXPECT_GT(accepted, 1000);  // the changes leave many answers whole
}

TEST_F(IconHelpers, ListFileHeaders) {
  const QByteArray body = list_answer("us", 1700000000, {{5, address("a.png")}});
  struct Case {
    QByteArray header;
    bool ok;
    long long confirmed;
    QByteArray etag;
  };
  // Header words are split at single spaces. The first two must match or the file is refused,
  // while a time that is no number only becomes 0 and a tag with a control byte is emptied. In the
  // third case the words are the name, 1, an empty word and 1700000000, so the time reads as 0 and
  // the tag as 1700000000.
  const std::vector<Case> cases = {
      {"dovrane-icons 1 1700000000 \"tag\"", true, 1700000000, "\"tag\""},
      {"dovrane-icons 1 -5", true, -5, ""},
      {"dovrane-icons 1  1700000000", true, 0, "1700000000"},  // two spaces: an empty third word
      {"dovrane-icons 1 x", true, 0, ""},
      {"dovrane-icons 1 7 a\x01z", true, 7, ""},
      {"dovrane-icons 1 7 \"a\" extra", true, 7, "\"a\""},
      {"dovrane-icons  1 7", false, 0, ""},
      {"dovrane-icons 1", false, 0, ""},
      {"dovrane-icons 2 7", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    auto f = parse_icon_list_file(c.header + "\n" + body);
    EXPECT_EQ(f.has_value(), c.ok) << c.header.toStdString();
    if (f && c.ok) {
      EXPECT_EQ(f->confirmed, c.confirmed) << c.header.toStdString();
      EXPECT_EQ(f->etag, c.etag);
      EXPECT_EQ(f->body, body);
    }
  }
  // A good header is not enough: the body must itself pass as a list answer, and the newline
  // between them must be there.
  EXPECT_FALSE(parse_icon_list_file("dovrane-icons 1 7\n{}"));
  EXPECT_FALSE(parse_icon_list_file("dovrane-icons 1 7"));

  kivtest::TempDir tmp;
  const QString folder = QString::fromStdString(tmp.sub("a/b/icons"));  // made with its parents
  ASSERT_TRUE(save_icon_list(folder, "us", body, 1700000100, "\"e 1\""));
  EXPECT_EQ(QFileInfo(icon_list_file(folder, "us")).fileName(), "list-us.json");
  const QByteArray written =
      QByteArray::fromStdString(kivtest::TempDir::read(icon_list_file(folder, "us").toStdString()));
  // The reader splits the header at spaces, so a stored "e 1" would come back cut short; the
  // header ends after the time instead.
  EXPECT_EQ(written, "dovrane-icons 1 1700000100\n" + body);  // a tag holding a space is left out
  ASSERT_TRUE(save_icon_list(folder, "us", body, 1700000200, "W/\"e1\""));
  auto back = parse_icon_list_file(
      QByteArray::fromStdString(kivtest::TempDir::read(icon_list_file(folder, "us").toStdString())));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->etag, "W/\"e1\"");
  EXPECT_EQ(back->confirmed, 1700000200);
  // An unknown region is refused both where it would become a file name, here, and where it would
  // become part of a URL, below.
  EXPECT_FALSE(save_icon_list(folder, "xx", body, 1, {}));
  // The extension must already be in lower case, while the rest of the name is lowered:
  // Item_42.JPG gives an empty name and Item_42.jpg gives item_42.jpg.
  EXPECT_EQ(icon_file_name(address("Item_42.JPG")), "");
  EXPECT_EQ(icon_file_name(address("Item_42.jpg")), "item_42.jpg");
  EXPECT_EQ(icon_list_url("https://" + std::string(KIV_PRICE_HOST), "eu")->toString().toStdString(),
            "https://" + std::string(KIV_PRICE_HOST) + "/v2/prices/eu/icons");
  EXPECT_FALSE(icon_list_url("https://" + std::string(KIV_PRICE_HOST), "xx"));
}

// No file name or type is passed, so the format is judged by the bytes alone. The limit of 512
// holds for each side, so 513 by 1 fails despite its few pixels.
TEST_F(IconHelpers, PicturesByContentAndSize) {
  EXPECT_FALSE(icon_from_bytes(icontest::picture(512, 512)).isNull());
  EXPECT_EQ(icon_from_bytes(icontest::picture(512, 512)).size(), QSize(512, 512));
  EXPECT_FALSE(icon_from_bytes(icontest::picture(20, 30, "JPEG")).isNull());
  EXPECT_TRUE(icon_from_bytes(icontest::picture(513, 1)).isNull());
  EXPECT_TRUE(icon_from_bytes(icontest::picture(1, 513)).isNull());
  EXPECT_TRUE(icon_from_bytes(icontest::picture(4, 4, "BMP")).isNull());
  // Written out as bytes because Qt has no GIF writer: picture() would return an empty array, and
  // the check would pass for the wrong reason.
  const QByteArray gif =
      QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
  EXPECT_TRUE(icon_from_bytes(gif).isNull());
  EXPECT_TRUE(icon_from_bytes(QByteArray()).isNull());
  EXPECT_TRUE(icon_from_bytes("not a picture").isNull());
  QByteArray png = icontest::picture(8, 8);
  // Zero bytes after the end of a PNG do not stop it from decoding, so the padding changes only
  // the size. At exactly 262144 bytes the picture loads, and one byte more refuses it.
  png.append(QByteArray(static_cast<qsizetype>(kIconPictureMaxBytes) - png.size(), '\0'));
  ASSERT_EQ(png.size(), 262144);
  EXPECT_FALSE(icon_from_bytes(png).isNull());
  png.append('\0');
  EXPECT_TRUE(icon_from_bytes(png).isNull());
  QByteArray cut = icontest::picture(64, 64);
  cut.truncate(cut.size() / 2);
  // What half a PNG yields is left to the decoder: nothing, or a picture of the full size, but no
  // other size.
  EXPECT_TRUE(icon_from_bytes(cut).isNull() || icon_from_bytes(cut).size() == QSize(64, 64));
}

TEST_F(IconHelpers, SafeWrites) {
  kivtest::TempDir tmp;
  const QString folder = QString::fromStdString(tmp.sub("deep/er/icons"));
  ASSERT_TRUE(write_icon_file(folder + "/a.png", "one"));
  ASSERT_TRUE(write_icon_file(folder + "/a.png", "two"));
  EXPECT_EQ(kivtest::TempDir::read((folder + "/a.png").toStdString()), "two");
  // A temporary file left beside a.png by either write would show up here.
  EXPECT_EQ(kivtest::names_in(folder.toStdString()), std::vector<std::string>{"a.png"});

  // A folder that is a link is refused.
  const std::string real_dir = tmp.sub("real");
  QDir().mkpath(QString::fromStdString(real_dir));
  ASSERT_EQ(::symlink(real_dir.c_str(), tmp.sub("linked").c_str()), 0);
  EXPECT_FALSE(write_icon_file(QString::fromStdString(tmp.sub("linked/a.png")), "x"));
  // A false result alone would not prove that nothing was written through the link; the empty
  // folder does.
  EXPECT_TRUE(kivtest::names_in(real_dir).empty());

  // A target that is a link is replaced by a plain file; what it pointed to stays.
  const std::string victim = tmp.write("victim.txt", "precious");
  // The link can be placed directly because the writes above have already made the folder.
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/b.png").toLocal8Bit().constData()), 0);
  ASSERT_TRUE(write_icon_file(folder + "/b.png", "picture"));
  EXPECT_FALSE(QFileInfo(folder + "/b.png").isSymLink());
  EXPECT_EQ(kivtest::TempDir::read((folder + "/b.png").toStdString()), "picture");
  EXPECT_EQ(kivtest::TempDir::read(victim), "precious");
}

TEST_F(IconHelpers, FolderNamePatterns) {
  // The longest name allowed has 100 characters: 96 letters plus ".png" pass here, and 97 make 101
  // and fail below.
  for (const std::string& n :
       {std::string("a.png"), std::string("item_42.jpg"), std::string("inv-x.y.png"), std::string(96, 'a') + ".png"})
    EXPECT_TRUE(is_icon_picture_name(QString::fromStdString(n))) << n;
  for (const char* n : {"A.png", "a.gif", ".png", "a.png.x", "list-us.json", "a b.png"})
    EXPECT_FALSE(is_icon_picture_name(n)) << n;
  EXPECT_FALSE(is_icon_picture_name(QString::fromStdString(std::string(97, 'a') + ".png")));
  EXPECT_TRUE(is_icon_list_name("list-us.json"));
  EXPECT_FALSE(is_icon_list_name("list-usa.json"));
  EXPECT_FALSE(is_icon_list_name("list-US.json"));
  // A temporary name is a picture or list name, a dot and exactly six letters or digits. Five,
  // seven or an underscore fail, and so does notes.txt.abcdef, as notes.txt is neither kind of
  // name.
  for (const char* n : {"a.png.Ab12Cd", "list-eu.json.XXXXXX"}) EXPECT_TRUE(is_icon_temp_name(n)) << n;
  for (const char* n : {"a.png.Ab12C", "a.png.Ab12Cd7", "notes.txt.abcdef", "a.png.ab_12c"})
    EXPECT_FALSE(is_icon_temp_name(n)) << n;
}

}  // namespace
