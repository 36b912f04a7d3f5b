/*
 * Builds a fake game folder tree on disk and fills it with saved-variable files. Folder helpers
 * return the path they made, which callers pass on to the next helper, and file writes go through
 * write_file, which makes the parent folders first. Saved text comes from saved_vars_text, which
 * walks each value recursively through put_value. add_saved_vars joins the two halves: it
 * generates sample tables, renders them and writes them per account and character. The only state
 * an object holds is its root path; disk failures surface as exceptions.
 */
#include "testsupport/fixture_game.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kivtest {

void GameFixture::make_dirs(const std::string& path) {
  std::error_code ec;
  // The error code is not read, because the check below decides: a folder that already stands
  // there passes, while a plain file in its place or a failed creation throws.
  fs::create_directories(path, ec);
  if (!fs::is_directory(path)) throw std::runtime_error("cannot make folder " + path);
}

std::string GameFixture::write_file(const std::string& path, const std::string& bytes) {
  // The path needs a folder part. For a bare "a.txt" the parent is empty, which is no directory,
  // so make_dirs throws.
  make_dirs(fs::path(path).parent_path().string());
  // Binary mode keeps line feeds as given on every platform, and trunc replaces an earlier file's
  // whole content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

GameFixture::GameFixture(std::string root) : root_(std::move(root)) { make_dirs(root_); }

GameFixture GameFixture::under(const std::string& parent) { return GameFixture(parent + "/World of Warcraft"); }

std::string GameFixture::path(const std::string& rel) const { return root_ + "/" + rel; }

std::string GameFixture::add_version(const std::string& folder_name, GameProgram program) const {
  std::string dir = path(folder_name);
  make_dirs(dir + "/Interface/AddOns");
  // Written only when missing, so settings a test has put into Config.wtf survive a second call
  // for the same folder.
  if (!fs::exists(dir + "/WTF/Config.wtf")) write_file(dir + "/WTF/Config.wtf", "SET locale \"enUS\"\n");
  switch (program) {
    // None adds no program, but it also removes none that an earlier call put there.
    case GameProgram::None: break;
    case GameProgram::MacBundle: write_file(dir + "/World of Warcraft.app/Contents/MacOS/World of Warcraft", ""); break;
    case GameProgram::Windows: write_file(dir + "/Wow.exe", "MZ"); break;
  }
  return dir;
}

std::string GameFixture::add_addon(const std::string& version_dir, const std::string& name,
                                   const std::string& toc_text) {
  std::string dir = version_dir + "/Interface/AddOns/" + name;
  // The game finds an add-on by a .toc named like its folder, so name is used for both, and for
  // the default title too.
  std::string text = toc_text.empty() ? "## Interface: 11503\n## Title: " + name + "\n## Version: 1.0.0\n" : toc_text;
  write_file(dir + "/" + name + ".toc", text);
  return dir;
}

std::string GameFixture::add_account(const std::string& version_dir, const std::string& account) {
  std::string dir = version_dir + "/WTF/Account/" + account + "/SavedVariables";
  make_dirs(dir);
  return dir;
}

std::string GameFixture::add_character(const std::string& version_dir, const std::string& account,
                                       const std::string& realm, const std::string& character) {
  // Gives the account its own SavedVariables folder as well, beside the realm folder made next.
  add_account(version_dir, account);
  std::string dir = version_dir + "/WTF/Account/" + account + "/" + realm + "/" + character + "/SavedVariables";
  make_dirs(dir);
  return dir;
}

namespace {

// The game's own rendering of values, written here without the program's
// writer so that fixtures do not depend on the code they test.
void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    // Quotes, backslashes and line breaks are escaped so that a string stays on one line and ends
    // at its own closing quote. Other bytes, such as tabs or UTF-8 text, go out unchanged.
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
}

void put_number(std::string& out, double x) {
  char buf[64];
  // Whole numbers print without a fraction or exponent, so 1700000000 stays as it is. The 1e15
  // limit is tested before the cast, which keeps it within the range of long long. Everything else
  // gets 17 significant digits, enough to read back the same double: 2.25 stays "2.25", while 0.1
  // becomes "0.10000000000000001".
  if (x == std::floor(x) && std::fabs(x) < 1e15)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(x));
  else
    std::snprintf(buf, sizeof buf, "%.17g", x);
  out += buf;
}

void put_value(std::string& out, const qv::Value& v, int depth, bool indent) {
  switch (v.kind()) {
    case qv::Value::Kind::Nil: out += "nil"; return;
    case qv::Value::Kind::Boolean: out += v.as_bool() ? "true" : "false"; return;
    case qv::Value::Kind::Number: put_number(out, v.as_number()); return;
    case qv::Value::Kind::String: put_string(out, v.as_string()); return;
    case qv::Value::Kind::Table: break;
  }
  auto tabs = [&](int n) {
    // Unindented drops only the tabs; line breaks and the index comments stay the same in both
    // layouts.
    if (indent) out.append(static_cast<std::size_t>(n), '\t');
  };
  out += "{\n";
  double next_index = 1;  // array items run 1, 2, 3 ... and are written without keys
  for (const auto& e : v.as_table().entries()) {
    tabs(depth + 1);
    // An entry counts as an array item only when its key is the next index at that point in the
    // entry order. Keys 1, 2, 4 give two items and then [4] = ...; next_index stays 3 after that,
    // so a later key 3 would again be written as an item.
    bool item = e.key.is_number() && e.key.as_number() == next_index;
    if (!item) {
      out += '[';
      if (e.key.is_number())
        put_number(out, e.key.as_number());
      else
        put_string(out, e.key.string_or(""));
      out += "] = ";
    }
    put_value(out, e.value, depth + 1, indent);
    out += ',';
    if (item) {
      out += " -- [";
      put_number(out, next_index);
      out += ']';
      next_index += 1;
    }
    out += '\n';
  }
  tabs(depth);
  out += '}';
}

qv::Value table_of(std::vector<qv::Table::Entry> entries) {
  return qv::table_value(qv::Table::from_entries(std::move(entries)));
}

}  // namespace

std::string GameFixture::saved_vars_text(const std::vector<std::pair<std::string, qv::Value>>& tables,
                                         SavedLayout layout) {
  // Table names are written as they are, without quoting or escaping, so each must be a valid Lua
  // name.
  std::string out = "\n";
  for (const auto& [name, value] : tables) {
    out += name;
    out += " = ";
    put_value(out, value, 0, layout == SavedLayout::Indented);
    out += '\n';
  }
  return out;
}

qv::Value GameFixture::sample_table(int seed, int entries) {
  std::vector<qv::Table::Entry> list;
  std::vector<qv::Table::Entry> sparse;
  std::vector<qv::Table::Entry> items;
  for (int i = 1; i <= entries; ++i) {
    list.push_back({qv::Value(i), qv::Value("entry " + std::to_string(seed) + "-" + std::to_string(i))});
    // With a seed of 1 or more no key is 1, so put_value writes all of these with explicit keys.
    // Seed 1 gives [8] = 2.25, [15] = 3.5 and so on.
    sparse.push_back({qv::Value(i * 7 + seed), qv::Value(i * 1.25 + seed)});
    // Odd entries carry quotes and a backslash, even ones a line feed, so two entries are enough
    // to reach these escapes in put_string.
    items.push_back({qv::Value("item:" + std::to_string(1000 + i)),
                     table_of({{qv::Value("count"), qv::Value(i)},
                               {qv::Value("seen"), qv::Value(1700000000 + seed * 100 + i)},
                               {qv::Value("note"), qv::Value(i % 2 ? "quoted \"x\" and \\ back" : "two\nlines")}})});
  }
  return table_of({
      {qv::Value("version"), qv::Value("1.4." + std::to_string(seed))},
      {qv::Value("enabled"), qv::Value(seed % 2 == 0)},
      {qv::Value("scale"), qv::Value(0.75 + seed)},
      {qv::Value("profileKeys"), table_of({{qv::Value("Aerin - Stormhold"), qv::Value("Default")}})},
      {qv::Value("list"), table_of(std::move(list))},
      {qv::Value("byId"), table_of(std::move(sparse))},
      {qv::Value("items"), table_of(std::move(items))},
      {qv::Value("empty"), table_of({})},
  });
}

std::string GameFixture::write_account_saved(const std::string& version_dir, const std::string& account,
                                             const std::string& file_name, const std::string& text) {
  return write_file(add_account(version_dir, account) + "/" + file_name, text);
}

std::string GameFixture::write_character_saved(const std::string& version_dir, const std::string& account,
                                               const std::string& realm, const std::string& character,
                                               const std::string& file_name, const std::string& text) {
  return write_file(add_character(version_dir, account, realm, character) + "/" + file_name, text);
}

std::vector<std::string> GameFixture::add_saved_vars(const std::string& version_dir, const SavedVarsSetup& setup) {
  std::vector<std::string> prefixes;
  if (setup.current_name) prefixes.push_back("DovraneSuite");
  if (setup.old_name) prefixes.push_back("Thandrel");
  std::vector<std::string> paths;
  // Raised before each table, so no two tables in one call share a seed. Braced lists evaluate
  // left to right, which fixes the numbering: with one name and the default setup, the account's
  // tables get 1, 2 and 3 and the character's table gets 4.
  int seed = 0;
  for (const auto& account : setup.accounts) {
    // Done outside the prefix loop, so the account folder exists even when the setup asks for
    // neither name and no file is written.
    add_account(version_dir, account);
    for (const auto& p : prefixes) {
      std::string text = saved_vars_text({{p + "DB", sample_table(++seed, setup.entries)},
                                          {p + "AuctionDB", sample_table(++seed, setup.entries)},
                                          {p + "ReportsDB", sample_table(++seed, setup.entries)}},
                                         setup.layout);
      paths.push_back(write_account_saved(version_dir, account, p + ".lua", text));
    }
    for (const auto& realm : setup.realms)
      for (const auto& character : setup.characters)
        for (const auto& p : prefixes) {
          std::string text = saved_vars_text({{p + "CharDB", sample_table(++seed, setup.entries)}}, setup.layout);
          paths.push_back(write_character_saved(version_dir, account, realm, character, p + ".lua", text));
        }
  }
  return paths;
}

}  // namespace kivtest
