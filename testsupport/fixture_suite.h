// Dovrane Suite add-on folders for tests and benchmarks: the five main
// folders with their ".toc" files at one version ("Thandrel" as the
// code-less stand-in), optionally the guide engine with the languages
// folder, and filler files. Written into a payload folder or straight into a
// game version folder's Interface/AddOns.
#pragma once

#include <cstddef>
#include <string>

namespace kivtest {

struct SuiteSpec {
  std::string version = "2.1.0";
  // "DovraneSuite/GuideEngine/DovraneGuide/DovraneGuide.toc" with this
  // version, and the "DovraneSuite_Languages" folder; none when empty.
  std::string guide_version;
  // Filler files in each of the four "DovraneSuite" folders (and the
  // languages folder), spread over ten subfolders, of file_bytes each.
  int files_per_folder = 3;
  std::size_t file_bytes = 100;
  // Varies the filler bytes, so two suites can be told apart.
  unsigned seed = 1;
};

// The ".toc" text of a suite folder: title and version, and the stand-in
// marker line when standin is true.
std::string suite_toc(const std::string& name, const std::string& version, bool standin = false);

// Writes the suite's folders into dir (made when missing).
void write_suite(const std::string& dir, const SuiteSpec& spec);

}  // namespace kivtest
