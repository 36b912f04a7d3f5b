// The three ".toc" files of the plans add-on folder "DovraneSuite_Plans" as
// Dovrane Kiv writes them, and the test of whether a ".toc" found there may
// stay in their place. Pure text functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct PlansAddonToc {
  std::string name;
  std::string text;
};

// The application's version text, as the ".toc" files carry it when no
// other version is known.
inline constexpr char kPlansAddonVersion[] = "0.9.9.7";

// One ".toc" text around the given flavor lines (each already ended by
// carriage return and line feed), with that "## Version:" value. Every line
// ends in CR LF.
std::string plans_toc_text(std::string_view flavor_lines, std::string_view version = kPlansAddonVersion);

// "DovraneSuite_Plans.toc", "DovraneSuite_Plans_Camelot.toc" and
// "DovraneSuite_Plans_Forever.toc" with their texts, in that order.
std::vector<PlansAddonToc> plans_addon_tocs(std::string_view version = kPlansAddonVersion);

// Whether a ".toc" file's bytes may stay in place of the text Dovrane Kiv
// writes: the same text, or the same text apart from the value of the
// "## Version:" line (a non-empty value without blanks), line ends (CR LF or
// LF) not counted. Dovrane Suite ships the plans add-on with its own version
// there; that copy loads the same files, and rewriting it would make the
// installed suite look mixed.
bool plans_toc_kept(std::string_view have, std::string_view want);

// The "## Version:" value a rewritten plans ".toc" keeps: the value in the
// file it replaces when that is a plain version (printable, no blanks, at
// most 63 characters), else the installed suite's when that is one, else the
// application's own.
std::string plans_toc_version(std::string_view replaced_version, std::string_view suite_version);

}  // namespace qv
