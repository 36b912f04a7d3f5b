/*
 * Turns flat lists of test characters into the nested tables of the add-on's saved data and writes
 * them to a saved file. The realm-based builders first gather characters by realm in vectors, in
 * the order realms are first met, then move each group into its table. The values they return
 * carry no top-level name; the caller pairs each with one and hands the pairs to
 * write_suite_saved, which renders and stores them through GameFixture.
 */
#include "testsupport/fixture_auction.h"

#include "core/lua_reader.h"

namespace kivtest {

qv::Value lua_table(std::vector<std::pair<qv::Value, qv::Value>> entries) {
  qv::Table t;
  for (auto& e : entries) {
    if (!e.second.is_nil()) t.set(std::move(e.first), std::move(e.second));
  }
  return qv::table_value(std::move(t));
}

qv::Value lua_list(const std::vector<std::string>& texts) {
  qv::Table t;
  t.reserve(texts.size());
  // Keys are doubles counted from 1: {"a", "b"} becomes [1] = "a", [2] = "b". No texts give an
  // empty table, not nil.
  double i = 1;
  for (const auto& s : texts) t.set(qv::Value(i++), qv::Value(s));
  return qv::table_value(std::move(t));
}

qv::Value lua_value(const std::string& lua) {
  // The prefix makes the literal an assignment the parser can read. Only the first assignment's
  // value is returned, and a literal that fails to parse looks the same as a literal nil.
  qv::ParseOutcome p = qv::parse_saved_variables("X = " + lua);
  if (!p.file || p.file->assignments.empty()) return qv::Value();
  return p.file->assignments[0].value;
}

namespace {

// Appends (or reuses) the table under key in t.
qv::Table& child(std::vector<std::pair<std::string, qv::Table>>& order, const std::string& key) {
  for (auto& e : order)
    if (e.first == key) return e.second;
  order.emplace_back(key, qv::Table());
  // The reference points into order, so a later call that appends a realm can leave it dangling;
  // use it before calling again.
  return order.back().second;
}

}  // namespace

qv::Value auction_db(const std::vector<RecCharacter>& characters) {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, qv::Value>>>> realms;
  for (const auto& c : characters) {
    std::vector<std::pair<std::string, qv::Value>>* chars = nullptr;
    for (auto& r : realms)
      if (r.first == c.realm) chars = &r.second;
    // chars is looked up afresh for each character, since growing realms can move its elements.
    // Characters in realms A, B, A give A with two names, then B.
    if (!chars) {
      realms.emplace_back(c.realm, std::vector<std::pair<std::string, qv::Value>>());
      chars = &realms.back().second;
    }
    qv::Table t;
    t.set("sold", lua_list(c.sold));
    t.set("bought", lua_list(c.bought));
    t.set("unsold", lua_list(c.unsold));
    if (c.with_listed) t.set("listed", lua_list(c.listed));
    if (c.seen) t.set("seen", *c.seen);
    if (c.faction) t.set("f", *c.faction);
    chars->emplace_back(c.name, qv::table_value(std::move(t)));
  }
  qv::Table rec;
  for (auto& r : realms) {
    qv::Table rt;
    for (auto& c : r.second) rt.set(qv::Value(c.first), std::move(c.second));
    rec.set(qv::Value(r.first), qv::table_value(std::move(rt)));
  }
  qv::Table db;
  db.set("rec", qv::table_value(std::move(rec)));
  return qv::table_value(std::move(db));
}

qv::Value suite_db(const std::vector<SuiteCharacter>& alts, const std::vector<SuiteCharacter>& inventory) {
  auto realms_of = [](const std::vector<SuiteCharacter>& list, bool with_time) {
    std::vector<std::pair<std::string, qv::Table>> order;
    for (const auto& c : list) {
      qv::Table ct;
      if (c.faction) ct.set("faction", *c.faction);
      if (with_time && c.t) ct.set("t", *c.t);
      child(order, c.realm).set(qv::Value(c.name), qv::table_value(std::move(ct)));
    }
    qv::Table out;
    for (auto& r : order) out.set(qv::Value(r.first), qv::table_value(std::move(r.second)));
    return qv::table_value(std::move(out));
  };
  qv::Table db;
  // alts is written even for an empty list and has a "realms" level; inventory holds its realms
  // directly and is left out when empty.
  db.set("alts", lua_table({{"realms", realms_of(alts, true)}}));
  if (!inventory.empty()) db.set("inventory", realms_of(inventory, false));
  return qv::table_value(std::move(db));
}

qv::Value guide_db(const std::vector<GuideCharacter>& chars) {
  qv::Table ct;
  for (const auto& g : chars) {
    qv::Table t;
    if (g.name) t.set("name", *g.name);
    if (g.faction) t.set("faction", *g.faction);
    if (g.seen) t.set("seen", *g.seen);
    ct.set(qv::Value(g.key), qv::table_value(std::move(t)));
  }
  return lua_table({{"alts", lua_table({{"chars", qv::table_value(std::move(ct))}})}});
}

std::string write_suite_saved(const std::string& version_dir, const std::string& account,
                              const std::vector<std::pair<std::string, qv::Value>>& tables, SavedLayout layout) {
  std::vector<std::pair<std::string, qv::Value>> kept;
  // A nil value would be rendered as "Name = nil"; skipping it here keeps the name out of the file
  // altogether.
  for (const auto& t : tables)
    if (!t.second.is_nil()) kept.push_back(t);
  GameFixture::add_account(version_dir, account);
  return GameFixture::write_account_saved(version_dir, account, "DovraneSuite.lua",
                                          GameFixture::saved_vars_text(kept, layout));
}

std::string ledger_line(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A comma goes before each field but the first, so an empty field keeps its place: {"a", "",
    // "c"} gives "a,,c".
    if (i) out.push_back(',');
    out += fields[i];
  }
  return out;
}

}  // namespace kivtest
