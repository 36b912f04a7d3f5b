#include "install/suite_status.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "install/plans_tocs.h"
#include "install/qvc/qv_base.h"
#include "install/qvc/qv_payload.h"
#include "install/qvc/qv_txn.h"

namespace qv {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Calls f(line) for each line (lines end at a line feed, which is not part
// of the line) until f returns true.
template <typename F>
void each_line(std::string_view text, F f) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (f(text.substr(at, end - at))) return;
    at = end + 1;
  }
}

// The rest of a line after "##" and any blanks, when the line begins so.
bool after_hashes(std::string_view line, std::string_view& rest) {
  if (line.size() < 2 || line[0] != '#' || line[1] != '#') return false;
  std::size_t q = 2;
  while (q < line.size() && blank(line[q])) q++;
  rest = line.substr(q);
  return true;
}

// The number of one part of a version text.
std::int64_t part_number(std::string_view part) {
  std::int64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    if (n > 1000000000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Takes the part before the first "." off the text (with the ".").
std::string_view take_part(std::string_view& text) {
  std::size_t dot = text.find('.');
  std::string_view part = text.substr(0, dot);
  text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  return part;
}

}  // namespace

const std::vector<std::string>& suite_folder_names() {
  static const std::vector<std::string> names = {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData",
                                                 "DovraneSuite_Plans", "Thandrel"};
  return names;
}

std::string toc_version_of_text(std::string_view text) {
  std::string out;
  each_line(text, [&](std::string_view line) {
    std::string_view rest;
    if (!after_hashes(line, rest) || rest.substr(0, 8) != "Version:") return false;
    std::size_t q = 8;
    while (q < rest.size() && blank(rest[q])) q++;
    std::size_t end = q;
    while (end < rest.size() && !blank(rest[end]) && rest[end] != '\r' && rest[end] != '\0') end++;
    out.assign(rest.substr(q, end - q));
    return true;  // the first such line decides, even with an empty value
  });
  return out;
}

bool toc_marks_standin(std::string_view text) {
  static constexpr std::string_view key = "X-Dovrane-StandIn:";
  bool marked = false;
  each_line(text, [&](std::string_view line) {
    std::string_view rest;
    if (!after_hashes(line, rest) || rest.substr(0, key.size()) != key) return false;
    std::size_t q = key.size();
    while (q < rest.size() && blank(rest[q])) q++;
    if (q >= rest.size() || rest[q] != '1') return false;
    for (q++; q < rest.size(); q++)
      if (!blank(rest[q]) && rest[q] != '\r' && rest[q] != '\n') return false;
    marked = true;
    return true;
  });
  return marked;
}

int compare_versions(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    std::int64_t x = part_number(take_part(a));
    std::int64_t y = part_number(take_part(b));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

namespace {

// Whether a name in the plans folder is one of Dovrane Kiv's own data
// files: the three data files, the copies a send keeps of a plans file it
// could not read, and a write's temporary file of either.
bool own_data_name(const std::string& name) {
  // A write's temporary file is named after the file it replaces.
  const std::size_t tmp = name.find(".kiv-new");
  const std::string file = tmp == std::string::npos ? name : name.substr(0, tmp);
  for (const char* data : qv_plans_data)
    if (file == data) return true;
  return qv_is_plans_unreadable_copy(file.c_str());
}

// Whether the plans folder holds nothing but what Dovrane Kiv itself writes
// there: its three ".toc" files (as plans_toc_kept accepts them) and its
// data files, each a plain file.
bool only_own_plans_files(const IFileSystem& fs, const std::string& dir) {
  const auto names = fs.list(dir);
  if (!names) return false;
  const std::vector<PlansAddonToc> tocs = plans_addon_tocs();
  for (const std::string& name : *names) {
    const std::string path = join_path(dir, name);
    if (fs.is_link(path) || !fs.is_file(path)) return false;
    bool own = own_data_name(name);
    for (const PlansAddonToc& toc : tocs) {
      std::string bytes;
      if (name == toc.name)
        own = fs.read_limited(path, bytes, toc.text.size() + 256) && plans_toc_kept(bytes, toc.text);
    }
    if (!own) return false;
  }
  return true;
}

// The first of the plans folder's three ".toc" files that is not a plain
// file that can be read (a folder, a link to nothing, unreadable): the game
// cannot load the folder through it. Empty when all three are fine.
std::string broken_plans_toc(const IFileSystem& fs, const std::string& dir) {
  for (const PlansAddonToc& toc : plans_addon_tocs()) {
    const std::string path = join_path(dir, toc.name);
    std::string bytes;
    if (!fs.exists(path)) continue;  // missing: the suite's own check below
    if (!fs.is_file(path) || !fs.read_limited(path, bytes, 65536)) return path;
  }
  return std::string();
}

}  // namespace

bool thandrel_code_inside(const IFileSystem& fs, const std::string& dir) {
  const std::optional<std::vector<std::string>> names = fs.list(dir);
  // A folder that cannot be listed is taken to hold code: nothing is offered
  // that the install might refuse.
  if (!names) return true;
  for (const std::string& name : *names)
    for (const char* code : {"Core", "UI", "Engine"})
      if (qv_name_eq(name.c_str(), code)) return true;
  return false;
}

SuiteStatus read_suite_status(const IFileSystem& fs, const WowFlavor& flavor) {
  SuiteStatus st;
  const std::string addons = join_path(flavor.dir, "Interface/AddOns");
  st.addons_found = fs.is_dir(addons);

  int present = 0;
  bool others_present = false;
  const SuiteFolder* thandrel = nullptr;
  st.folders.reserve(suite_folder_names().size());
  for (const std::string& name : suite_folder_names()) {
    SuiteFolder f;
    f.name = name;
    const std::string dir = join_path(addons, name);
    f.present = fs.is_dir(dir);
    if (f.present) {
      present++;
      std::string text;
      f.toc_read = fs.read(join_path(dir, name + ".toc"), text);
      if (f.toc_read) f.version = toc_version_of_text(text);
      if (name == "Thandrel") {
        bool marked = f.toc_read && toc_marks_standin(text);
        st.thandrel_has_code = !marked || thandrel_code_inside(fs, dir);
      } else {
        others_present = true;
      }
    }
    st.folders.push_back(std::move(f));
    if (name == "Thandrel") thandrel = &st.folders.back();
  }

  // A plans folder that holds only what sends, tickets and prices write
  // there never changes the state the other folders give: alone it is not
  // the suite, beside only the earlier add-on that add-on is all there is.
  const std::string plans_dir = join_path(addons, QV_PLANS_FOLDER);
  const bool plans_present = std::any_of(st.folders.begin(), st.folders.end(),
                                         [](const SuiteFolder& f) { return f.present && f.name == QV_PLANS_FOLDER; });
  bool suite_others = false;  // a DovraneSuite folder other than the plans folder
  for (const SuiteFolder& f : st.folders)
    if (f.present && f.name != QV_PLANS_FOLDER && f.name != "Thandrel") suite_others = true;
  if (plans_present) st.damaged_file = broken_plans_toc(fs, plans_dir);
  const bool plans_own_only =
      plans_present && !suite_others && st.damaged_file.empty() && only_own_plans_files(fs, plans_dir);
  if (plans_own_only) {
    present--;
    others_present = false;
  }
  if (present == 0) {
    st.state = 0;
    return st;
  }
  if (thandrel && thandrel->present && st.thandrel_has_code && !others_present) {
    st.state = 4;
    st.version = thandrel->version;
    return st;
  }
  st.version = st.folders.front().version;
  bool complete = !st.thandrel_has_code;
  for (const SuiteFolder& f : st.folders)
    if (!f.present || !f.toc_read || f.version.empty()) complete = false;
  if (!complete || !st.damaged_file.empty()) {
    st.state = 2;
  } else {
    st.state = 1;
    for (const SuiteFolder& f : st.folders)
      if (f.version != st.version) st.state = 3;
  }
  return st;
}

}  // namespace qv
