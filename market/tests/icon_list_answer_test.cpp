// The icon list answer read without Qt: what it decides itself, what it
// leaves to a full JSON reader, and the id to address table it fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "market/icon_address.h"
#include "market/icon_list_answer.h"

namespace {

using qv::IconListRead;

std::string address(const std::string& file) {
  return std::string("https://") + qv::kIconHost + "/us/icons/56/" + file;
}

TEST(IconListAnswer, DecidesPlainAnswersAndLeavesTheRest) {
  const std::string a = address("a.png");
  const std::string head = R"({"format":2,"region":"us","updated":7,"icons":)";
  struct Case {
    std::string text;
    IconListRead read;
  };
  const std::vector<Case> cases = {
      {head + "[[1,\"" + a + "\"]]}", IconListRead::Accepted},
      {head + "[[1,\"" + a + "\\u0041\"],true,[2]]}", IconListRead::Accepted},  // entries skipped, answer kept
      {R"({"format":3,"region":"us","updated":7,"icons":[]})", IconListRead::Refused},
      {R"({"format":2,"region":"us","updated":0,"icons":[]})", IconListRead::Refused},
      {R"({"format":2,"region":"us","updated":7,"icons":{}})", IconListRead::Refused},
      {"", IconListRead::Refused},
      {"\xef\xbb\xbf" + head + "[]}", IconListRead::NotPlain},         // a byte order mark
      {head + "[[1,\"" + a + "\\u00e9\"]]}", IconListRead::NotPlain},  // an escape above ASCII
      {head + "[[1.5,\"" + a + "\"]]}", IconListRead::NotPlain},       // a fraction
      {head + "[]" + ",\"region\":\"eu\"}", IconListRead::NotPlain},   // a name twice
      {head + "[[1,\"" + a + "\"]]", IconListRead::NotPlain},          // cut short
  };
  for (const Case& c : cases) {
    const qv::IconListScan scan = qv::scan_icon_list(c.text);
    EXPECT_EQ(scan.read, c.read) << c.text << ": " << qv::icon_list_read_name(scan.read);
    if (scan.read != IconListRead::Accepted) {
      EXPECT_TRUE(scan.list.icons.empty()) << c.text;
    }
  }
  // Over the size limit: refused before reading.
  std::string big = head + "[]}";
  big.resize(qv::kIconListAnswerMaxBytes + 1, ' ');
  EXPECT_EQ(qv::scan_icon_list(big).read, IconListRead::Refused);
}

TEST(IconListAnswer, FillsTheTableInAnswerOrder) {
  const std::string text = R"({"updated":1700000000,"format":2,"region":"eu","icons":[)"
                           "[30,\"" +
                           address("c.png") + "\"],[10,\"" + address("old.jpg") +
                           "\"],"
                           "[20,\"" +
                           address("b\\/x.png") + "\"],[10,\"" + address("New.jpg") + "\"],[10000001,\"" +
                           address("too_big.png") + "\"]]}";
  const qv::IconListScan scan = qv::scan_icon_list(text);
  ASSERT_EQ(scan.read, IconListRead::Accepted);
  EXPECT_EQ(scan.list.region, "eu");
  EXPECT_EQ(scan.list.updated, 1700000000);
  EXPECT_EQ(scan.list.icons.size(), 2u);  // "b\/x.png" is not an icon address, 10,000,001 not an item
  EXPECT_EQ(scan.list.icons.value(10), address("New.jpg"));
  EXPECT_EQ(scan.list.icons.value(30), address("c.png"));
  EXPECT_TRUE(scan.list.icons.value(20).empty());
  EXPECT_FALSE(scan.list.icons.contains(10000001));

  qv::IconAddresses table = scan.list.icons;
  table.insert(20, address("d.png"));
  table.insert(30, address("e.png"));
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.value(20), address("d.png"));
  EXPECT_EQ(table.value(30), address("e.png"));
  EXPECT_EQ(table.value(10), address("New.jpg"));
}

}  // namespace
