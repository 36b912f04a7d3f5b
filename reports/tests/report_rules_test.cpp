// Report settings, the send state and the ticket vocabulary: case tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "reports/report_config.h"
#include "reports/ticket_book.h"
#include "testsupport/tempdir.h"

namespace {

// Fixed tables of input and expected result pin down the rules for report addresses, settings,
// send state, ticket names, reply text and server answers. Tests about stored documents write Lua
// text into a temporary store and load it back; the others pass strings, or values parsed from
// JSON, straight to the function under test. The recurring rule is that a bad entry is dropped or
// falls back to a default while its neighbours survive, whereas an unreadable document is reported
// as a failure. Each test builds its own data, so none depends on another having run.
const std::string kHost = KIV_REPORT_HOST;

// Member order matters here: the store is initialised from the address of fs and the path of dir,
// so both must be declared before it. Destruction runs in reverse, so the store goes before the
// directory it points into.
struct Store {
  kivtest::TempDir dir;
  qv::RealFileSystem fs;
  qv::KivStore store{&fs, dir.path()};
  void put(const std::string& name, const std::string& body) { dir.write(name + ".lua", body); }
  // Wraps a bare Lua table in the global assignment the store reads. Tests that need a malformed
  // file call put() instead, which writes the text as given.
  void doc(const std::string& name, const std::string& inner) { put(name, "DovraneKivData = " + inner + "\n"); }
};

// The port is compared as text, not as a number: ":443" passes, while ":000443" and an empty port
// are refused although the first has the same numeric value. A bare host without a path is enough,
// but user info, a space, a non-ASCII byte or an upper-case host rules the address out.
TEST(ReportSettings, AddressRuleUnderThePolicyOfTheProduct) {
  const struct {
    std::string address;
    bool allowed;
  } cases[] = {
      {"https://" + kHost + "/v1/reports", true},
      {"https://" + kHost + ":443/v1/reports", true},
      {"https://" + kHost, true},
      {"https://" KIV_PRICE_HOST "/v2", true},
      {"https://", false},
      {"http://" + kHost + "/v1/reports", false},
      {"https://" + kHost + ":8443/v1/reports", false},
      {"https://" + kHost + ":000443/x", false},
      {"https://" + kHost + ":/v1/reports", false},
      {"https://user@" + kHost + "/v1/reports", false},
      {"https://" + kHost + "/v1/re ports", false},
      {"https://" + kHost + "/v1/r\xc3\xa9ports", false},
      {"https://REPORTS.DOVRANE.EXAMPLE/v1/reports", false},
      {"https://127.0.0.1:4443/v1/reports", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::report_endpoint_allowed(c.address, 0), c.allowed) << c.address;
}

// A default-constructed config is ready to send: its host and key come from the build settings, so
// changing those changes what is expected here.
TEST(ReportSettings, BuiltInDefaults) {
  const qv::ReportConfig c;
  EXPECT_EQ(c.endpoint, "https://" + kHost + "/v1/reports");
  EXPECT_EQ(c.ingest_key, KIV_REPORT_KEY);
  EXPECT_TRUE(c.enabled);
}

TEST(ReportSettings, ReadingTheSettingsDocument) {
  {
    Store s;  // no document: the defaults, and the address is not tested again
    const qv::ReportConfigRead r = qv::load_report_config(s.store);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.message.empty());
    EXPECT_TRUE(r.config.enabled);
  }
  {
    Store s;
    // A string is not accepted as a boolean. The key is ignored, the default true stays, and the
    // read still counts as good, so a quoted "no" does not switch sending off.
    s.doc("report-config", "{ enabled = \"no\" }");
    const qv::ReportConfigRead r = qv::load_report_config(s.store);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.config.enabled);
  }
  {
    Store s;
    // Keys override the defaults one at a time. The endpoint is not given here, so the built-in
    // one stays and the read succeeds.
    s.doc("report-config", "{ enabled = false, ingestKey = \"k2\" }");
    const qv::ReportConfigRead r = qv::load_report_config(s.store);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.config.enabled);
    EXPECT_EQ(r.config.ingest_key, "k2");
  }
  {
    Store s;
    // The refused address stays in the returned config, so a caller must look at ok before using
    // the endpoint.
    s.doc("report-config", "{ endpoint = \"https://elsewhere.example/v1/reports\" }");
    const qv::ReportConfigRead r = qv::load_report_config(s.store);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, qv::kReportAddressRefused);
    EXPECT_EQ(r.config.endpoint, "https://elsewhere.example/v1/reports");
  }
  {
    Store s;
    // A broken file is not treated like a missing one: ok is false even though the config holds
    // the default endpoint. Those defaults are therefore no permission to send.
    s.put("report-config", "this is not Lua {");
    const qv::ReportConfigRead r = qv::load_report_config(s.store);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Dovrane Kiv's report settings file could not be read, so nothing is sent until it is fixed or removed.");
    EXPECT_EQ(r.config.endpoint, qv::ReportConfig().endpoint);
  }
}

TEST(ReportSendState, WrongTypesAreDroppedKeyByKey) {
  // Each map is filtered entry by entry. "r2" is lost while "r1" and "r3" stay, and the error
  // "bad" goes because 7 is not a table, but "i:s" survives with its unusable time read as 0.
  const qv::Value v = *qv::from_json(
      R"({"sent":{"r1":10,"r2":"x","r3":12},"refused":{"q":5},"errors":{"i:s":{"count":3,"at":"no"},"bad":7},)"
      R"("last":{"at":99,"status":200.7,"sent":-2.9,"error":5},"sentAt":{"inst01":44}})");
  const qv::ReportSendState s = qv::state_from_value(v);
  EXPECT_EQ(s.sent, (std::map<std::string, double>{{"r1", 10}, {"r3", 12}}));
  EXPECT_EQ(s.refused.at("q"), 5);
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors.at("i:s").count, 3);
  EXPECT_EQ(s.errors.at("i:s").at, 0);
  EXPECT_EQ(s.last_at, 99);
  // Fractions are cut towards zero, not floored: 200.7 gives 200 and -2.9 gives -2, where flooring
  // would give -3.
  EXPECT_EQ(s.last_status, 200);
  EXPECT_EQ(s.last_sent, -2);
  EXPECT_EQ(s.last_error, "");
  EXPECT_EQ(s.sent_at.at("inst01"), 44);

  // A numeric key in "sent" (the Lua form) is dropped too.
  qv::Table sent;
  sent.set(1, 5);
  sent.set("ok", 6);
  qv::Table doc;
  doc.set("sent", qv::table_value(std::move(sent)));
  EXPECT_EQ(qv::state_from_value(qv::table_value(std::move(doc))).sent.size(), 1u);
  // A document that is not a table at all gives an empty state rather than an error.
  EXPECT_TRUE(qv::state_from_value(qv::Value("x")).sent.empty());
}

TEST(ReportSendState, DocumentLayout) {
  qv::ReportSendState s;
  // The entries are inserted as b, then a, to show that the map sorts them: the text below has "a"
  // first.
  s.sent = {{"b", 2}, {"a", 1}};
  s.errors["i:x"] = {4, 9};
  s.last_at = 7;
  s.last_status = 413;
  // The JSON text has its keys in sorted order and shows the empty "refused" table as [], because
  // an empty table does not tell a list from a map. "sentAt" and the last error are absent since
  // they are still empty.
  EXPECT_EQ(
      qv::to_json(qv::state_to_value(s)),
      R"({"errors":{"i:x":{"at":9,"count":4}},"last":{"at":7,"sent":0,"status":413},"refused":[],"sent":{"a":1,"b":2}})");
  // The entry order of the document itself.
  const qv::Value v = qv::state_to_value(s);
  // The sorted JSON above cannot reveal this order, so the test walks the entries themselves.
  std::vector<std::string> keys;
  for (const auto& e : v.as_table().entries()) keys.emplace_back(e.key.as_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"sent", "refused", "errors", "last"}));
  // Filling these two makes the optional keys appear; without them the document had just the four
  // keys listed above.
  s.sent_at["inst01"] = 3;
  s.last_error = "timeout";
  const qv::Value w = qv::state_to_value(s);
  EXPECT_TRUE(w.as_table().find("sentAt"));
  EXPECT_EQ(qv::string_field(*w.as_table().find("last"), "error"), "timeout");
  // Round trip.
  const qv::ReportSendState back = qv::state_from_value(w);
  EXPECT_EQ(back.sent, s.sent);
  EXPECT_EQ(back.sent_at, s.sent_at);
  EXPECT_EQ(back.last_status, 413);
}

TEST(ReportSendState, KeyLists) {
  // The sizes are pinned, so adding or removing a field fails here until the expected count is
  // changed too.
  EXPECT_EQ(qv::report_fields().size(), 20u);
  EXPECT_EQ(qv::report_fields().front(), "id");
  EXPECT_EQ(qv::report_fields().back(), "errors");
  EXPECT_EQ(qv::error_fields().size(), 12u);
  EXPECT_EQ(qv::error_fields()[5], "msg");
}

TEST(TicketWords, NamesVersionsAndInstallIds) {
  // Four and nine digits pass, three and ten are refused. "DS-0000" is valid with number 0, so a
  // zero number cannot serve as the sign of a bad name; only the return value tells.
  const struct {
    std::string name;
    bool valid;
    long long number;
  } names[] = {{"DS-0042", true, 42}, {"DS-123456789", true, 123456789},
               {"DS-000", false, 0},  {"DS-1234567890", false, 0},
               {"ds-0042", false, 0}, {"DS-00a2", false, 0},
               {"DS-0000", true, 0},  {"XS-0042", false, 0}};
  for (const auto& c : names) {
    // Starting from -1 exposes a parser that accepts "DS-0000" without storing its number. For
    // refused names the content of n is not checked, so callers should not rely on it.
    std::int64_t n = -1;
    EXPECT_EQ(qv::ticket_name_valid(c.name, &n), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(n, c.number) << c.name;
    }
  }
  // Four digits is a minimum width: 7 is padded to 0007, while 123456 keeps its six digits.
  EXPECT_EQ(qv::ticket_name(7), "DS-0007");
  EXPECT_EQ(qv::ticket_name(123456), "DS-123456");
  EXPECT_TRUE(qv::ticket_fixed_in_valid("1.15.2"));
  EXPECT_FALSE(qv::ticket_fixed_in_valid(""));
  EXPECT_FALSE(qv::ticket_fixed_in_valid("1.15b"));
  EXPECT_FALSE(qv::ticket_fixed_in_valid(std::string(21, '.')));
  // The length limits are tested on both sides: 6 and 32 characters pass, 5 and 33 do not. A
  // hyphen is refused even at an acceptable length.
  EXPECT_TRUE(qv::install_id_valid("abc123"));
  EXPECT_TRUE(qv::install_id_valid(std::string(32, 'a')));
  EXPECT_FALSE(qv::install_id_valid("abc12"));
  EXPECT_FALSE(qv::install_id_valid("abc-123"));
  EXPECT_FALSE(qv::install_id_valid(std::string(33, 'a')));
  for (const char* s : {"new", "triaged", "in_fix", "fix_ready", "fixed", "wont_fix", "duplicate"})
    EXPECT_TRUE(qv::ticket_status_valid(s)) << s;
  EXPECT_FALSE(qv::ticket_status_valid("Fixed"));
  // The distinction decides whether the server is asked: a book holding only final tickets causes
  // no status lookup.
  EXPECT_TRUE(qv::ticket_status_final("duplicate"));
  EXPECT_FALSE(qv::ticket_status_final("fix_ready"));
}

TEST(TicketWords, ReplyCleaning) {
  // Some literals are split because a hex escape takes in as many hex digits as follow: "\xff"
  // directly followed by b would be read as one longer escape. Line breaks and tabs count as
  // spaces and runs shrink to one, whereas other control characters, direction marks and malformed
  // UTF-8 vanish without leaving a space. Trimming also follows the length cut: 279 letters plus "
  // s" is cut to 280 characters, and the space now at the end goes, leaving 279.
  const struct {
    std::string in, out;
  } cases[] = {
      {"  Hello\r\n\tworld  ", "Hello world"},
      {"a\xff"
       "b",
       "ab"},
      {"\xc3\x28", "("},
      {"x\xe2\x80\xae"
       "y\xc2\x85z",
       "xyz"},
      {"a \x01 b", "a b"},
      {"a\vb\fc", "abc"},
      {std::string(300, 'r'), std::string(280, 'r')},
      {std::string(279, 'r') + " s", std::string(279, 'r')},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xed\xa0\x80ok", "ok"},
      {"\xe0\x9f\xbfok", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::ticket_reply_clean(c.in), c.out) << c.in;
  // 280 characters, not bytes.
  std::string accents;
  // Each accented letter takes two bytes, so 280 kept characters make 560 bytes. A limit counted
  // in bytes would have left 280.
  for (int i = 0; i < 300; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(qv::ticket_reply_clean(accents).size(), 560u);
}

TEST(TicketBook, StoreEntriesAreReadRuleByRule) {
  // Only an unusable ticket name costs the whole entry: "r3" has a bad one, "r4" has none and "r5"
  // is no table. In "r1" the unknown status falls back to "new" and the unknown flavor to an empty
  // string.
  const qv::Value v = *qv::from_json(
      R"({"format":1,"stamp":"2024-01-01_00-00-00","sum":5,"tickets":{)"
      R"("r1":{"ticket":"DS-0001","status":"reopened","flavor":"tbc","install":"abc123","at":12.9,"reply":" hi  there "},)"
      R"("r2":{"ticket":"DS-0002","status":"fixed","fixedIn":"1.2","flavor":"era"},)"
      R"("r3":{"ticket":"bad","status":"new"},"r4":{"status":"new"},"r5":"x"},)"
      R"("polls":{"abc123":{"at":100,"soon":160},"zz":{"at":"x"}}})");
  const qv::TicketBook b = qv::book_from_value(v);
  EXPECT_EQ(b.stamp, "2024-01-01_00-00-00");
  // The number 5 is not accepted as a sum, and an empty sum is then left out when the book is
  // written.
  EXPECT_EQ(b.sum, "");
  ASSERT_EQ(b.tickets.size(), 2u);
  const qv::TicketRecord& r1 = b.tickets.at("r1");
  EXPECT_EQ(r1.status, "new");
  EXPECT_EQ(r1.flavor, "");
  // The document has no "n" for this entry, so the number comes from the name "DS-0001".
  EXPECT_EQ(r1.number, 1);
  EXPECT_EQ(r1.reply, "hi there");
  // The fraction survives in memory; 12.9 becomes 12 only in the written document.
  EXPECT_EQ(r1.at, 12.9);
  EXPECT_EQ(b.tickets.at("r2").fixed_in, "1.2");
  EXPECT_EQ(b.polls_at.at("abc123"), 100);
  EXPECT_EQ(b.polls_soon.at("abc123"), 160);
  EXPECT_EQ(b.polls_at.count("zz"), 0u);

  // Written back: the documented layout, times floored, "n" written.
  const std::string json = qv::to_json(qv::book_to_value(b));
  // The search covers the complete entry, so it also shows that an empty flavor is written while
  // an empty "fixedIn" is left out.
  EXPECT_NE(
      json.find(
          R"("r1":{"at":12,"flavor":"","install":"abc123","n":1,"reply":"hi there","status":"new","ticket":"DS-0001"})"),
      std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("polls":{"abc123":{"at":100,"soon":160}})"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"sum\""), std::string::npos);
}

TEST(TicketBook, LoadAndSave) {
  Store s;
  // A missing book is a good read with its own flag, which lets a first save state that it expects
  // no document.
  qv::TicketBookRead r = qv::load_ticket_book(s.store);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.missing);
  // The values are matched to the record's fields by position, so inserting or reordering fields
  // there can shift them without a compile error.
  r.book.tickets["r1"] = qv::TicketRecord{"DS-0009", 9, "new", "", "", "abc123", "era", 5};
  std::string msg;
  // Passing true makes the save conditional on the document still being missing, which protects a
  // book created since the load.
  ASSERT_TRUE(qv::save_ticket_book(s.store, r.book, true, &msg)) << msg;
  // A second save that still expects a missing document is refused.
  EXPECT_FALSE(qv::save_ticket_book(s.store, r.book, true, &msg));
  EXPECT_FALSE(msg.empty());
  r = qv::load_ticket_book(s.store);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.missing);
  EXPECT_EQ(r.book.tickets.at("r1").ticket, "DS-0009");

  Store bad;
  bad.put("report-tickets", "garbage(");
  // The bytes are taken before loading to prove that a failed read neither repairs nor replaces
  // the damaged file.
  const std::string before = kivtest::TempDir::read(bad.store.path_of("report-tickets"));
  r = qv::load_ticket_book(bad.store);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, qv::kTicketBookUnreadable);
  EXPECT_EQ(kivtest::TempDir::read(bad.store.path_of("report-tickets")), before);
}

TEST(TicketAnswers, BatchAnswers) {
  const std::vector<std::string> ids = {"r1", "r2", "r3"};
  // Only "r1" passes both tests. "r2" has a malformed name, "r3" a number instead of a string, and
  // "zz" a good name but an id that was not among those asked for.
  EXPECT_EQ(qv::tickets_from_answer(R"({"tickets":{"r1":"DS-0001","r2":"ds-2","zz":"DS-0003","r3":4}})", ids),
            (std::map<std::string, std::string>{{"r1", "DS-0001"}}));
  // An empty body, an empty list and a document of the wrong shape give the same empty map, so the
  // result alone does not tell why no names arrived.
  EXPECT_TRUE(qv::tickets_from_answer("", ids).empty());
  EXPECT_TRUE(qv::tickets_from_answer(R"({"tickets":[]})", ids).empty());
  EXPECT_TRUE(qv::tickets_from_answer("[1]", ids).empty());
  // Exactly 65536 bytes are read; one more byte gives nothing.
  std::string body = R"({"tickets":{"r1":"DS-0001"}})";
  // Trailing spaces keep the JSON valid, so size alone decides. The body has 28 bytes and is
  // padded with 65508 spaces to reach the limit.
  std::string exact = body + std::string(65536 - body.size(), ' ');
  EXPECT_EQ(qv::tickets_from_answer(exact, ids).size(), 1u);
  EXPECT_TRUE(qv::tickets_from_answer(exact + " ", ids).empty());
}

TEST(TicketAnswers, StatusAnswers) {
  // Two of the five elements survive. "DS-0002" is dropped because its version is present but
  // empty, and "DS-0003" because its status is unknown, where a stored book would have read it as
  // "new". A reply of the wrong type costs only the reply.
  auto ok = qv::statuses_from_answer(
      R"({"tickets":[{"ticket":"DS-0001","status":"fixed","fixedIn":"1.15.2","reply":" Thanks\n!"},)"
      R"({"ticket":"DS-0002","status":"fixed","fixedIn":""},{"ticket":"DS-0003","status":"done"},7,)"
      R"({"ticket":"DS-0004","status":"triaged","reply":5}]})");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].fixed_in, "1.15.2");
  EXPECT_EQ((*ok)[0].reply, "Thanks !");
  EXPECT_EQ((*ok)[1].ticket, "DS-0004");
  EXPECT_EQ((*ok)[1].reply, "");

  // The check asks whether there is a result, not whether it has entries. No tickets is a usable
  // answer, and an empty object passes too, but an object with content is refused.
  EXPECT_TRUE(qv::statuses_from_answer(R"({"tickets":[]})"));
  EXPECT_TRUE(qv::statuses_from_answer(R"({"tickets":{}})"));
  EXPECT_FALSE(qv::statuses_from_answer(R"({"tickets":{"a":{"ticket":"DS-0001","status":"new"}}})"));
  EXPECT_FALSE(qv::statuses_from_answer(R"({"other":[]})"));
  EXPECT_FALSE(qv::statuses_from_answer("not json"));
  EXPECT_FALSE(qv::statuses_from_answer(""));
  // The limit counts raw elements before they are judged. Each 1 would be dropped on its own, yet
  // 201 of them refuse the whole answer while 200 are accepted.
  std::string many = R"({"tickets":[)";
  for (int i = 0; i < 201; ++i) many += std::string(i ? "," : "") + "1";
  EXPECT_FALSE(qv::statuses_from_answer(many + "]}"));
  std::string two_hundred = R"({"tickets":[)";
  for (int i = 0; i < 200; ++i) two_hundred += std::string(i ? "," : "") + "1";
  EXPECT_TRUE(qv::statuses_from_answer(two_hundred + "]}"));
}

}  // namespace
