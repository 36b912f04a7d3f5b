/*
 * Builds the three ".toc" texts from one template and decides whether a file already on disk may
 * stay. plans_addon_tocs puts each file's own flavor lines through plans_toc_text, so the three
 * texts differ only there. plans_toc_kept compares a found file with such a text and lets only the
 * version value and the line ends differ. For a file that must be rewritten, plans_toc_version
 * picks the value to pass in; the builder itself does not check it.
 */
#include "install/plans_tocs.h"

namespace qv {

namespace {

// The text with every CR LF made a plain LF.
std::string lf_only(std::string_view text) {
  // A carriage return without a line feed after it stays, so it still counts as a difference in
  // the comparison.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

bool plain_version(std::string_view v) {
  if (v.empty() || v.size() > 63) return false;
  // Bytes 0x21 to 0x7E pass. A blank or line end in the value would break the one-line header it
  // is written into.
  for (unsigned char c : v)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

std::string plans_toc_text(std::string_view flavor_lines, std::string_view version) {
  std::string out;
  out += "## Interface: 16001, 16002\r\n";
  out += "## Title: Dovrane Suite Plans\r\n";
  out += "## Notes: Saved data for Dovrane Suite. Does nothing on its own.\r\n";
  out += "## Author: Dovrane Suite\r\n";
  out += "## X-Publisher: Halvern Holdings LLC\r\n";
  out += "## Version: ";
  out += version;
  out += "\r\n";
  out += "## DefaultState: enabled\r\n";
  out += flavor_lines;
  // flavor_lines brings its own line ends, so this adds an empty line before the file list.
  out += "\r\n";
  out += "Plans.lua\r\n";
  out += "Tickets.lua\r\n";
  out += "Prices.lua\r\n";
  return out;
}

std::vector<PlansAddonToc> plans_addon_tocs(std::string_view version) {
  std::vector<PlansAddonToc> tocs;
  tocs.push_back({"DovraneSuite_Plans.toc",
                  plans_toc_text("## X-Flavor: fallback\r\n"
                                 "## ExcludeLoadGameType: standard, tbc, wrath, cata, mists, plunderstorm, wowhack\r\n",
                                 version)});
  tocs.push_back({"DovraneSuite_Plans_Camelot.toc", plans_toc_text("## X-Flavor: WoW Forever (Camelot)\r\n", version)});
  tocs.push_back({"DovraneSuite_Plans_Forever.toc", plans_toc_text("## X-Flavor: WoW Forever\r\n", version)});
  return tocs;
}

bool plans_toc_kept(std::string_view have_text, std::string_view want_text) {
  if (have_text == want_text) return true;
  const std::string have = lf_only(have_text), want = lf_only(want_text);
  if (have == want) return true;
  // The leading line feed ties the match to the start of a line, so the same words inside another
  // line are not taken for the header.
  static constexpr std::string_view kVersionLine = "\n## Version: ";
  const std::size_t at = want.find(kVersionLine);
  if (at == std::string::npos) return false;
  const std::size_t value_at = at + kVersionLine.size();
  const std::size_t line_end = want.find('\n', value_at);
  if (line_end == std::string::npos) return false;
  const std::string_view head = std::string_view(want).substr(0, value_at);
  const std::string_view tail = std::string_view(want).substr(line_end);
  // Strictly longer, so head and tail cannot overlap in the found text and the value has at least
  // one character: with a head of 100 and a tail of 50, 150 is refused and 151 leaves one
  // character.
  if (have.size() <= head.size() + tail.size()) return false;
  const std::string_view h = have;
  if (h.substr(0, head.size()) != head || h.substr(h.size() - tail.size()) != tail) return false;
  const std::string_view value = h.substr(head.size(), h.size() - head.size() - tail.size());
  // A line feed here would mean extra lines between head and tail, not a single version value.
  for (char c : value)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::string plans_toc_version(std::string_view replaced_version, std::string_view suite_version) {
  if (plain_version(replaced_version)) return std::string(replaced_version);
  if (plain_version(suite_version)) return std::string(suite_version);
  return kPlansAddonVersion;
}

}  // namespace qv
