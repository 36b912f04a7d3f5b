/*
 * Writes the suite's add-on folders to disk as small ".toc" files and generated Lua-named files.
 * write_suite gives each folder a number of its own, write_folder mixes it into the index of each
 * file, and filler turns that index and the seed into bytes, so the same spec gives the same
 * content again.
 */
#include "testsupport/fixture_suite.h"

#include "testsupport/fixture_game.h"

namespace kivtest {

std::string suite_toc(const std::string& name, const std::string& version, bool standin) {
  std::string t = "## Interface: 11503\n## Title: " + name + "\n## Version: " + version + "\n";
  if (standin) t += "## X-Dovrane-StandIn: 1\n";
  return t;
}

namespace {

std::string filler(std::size_t n, unsigned seed, int index) {
  std::string s(n, '\0');
  // Unsigned arithmetic wraps, which the generator needs. Letters come from bits 16 and up,
  // because the low bits of such a generator repeat after few steps.
  unsigned x = seed * 2654435761u + static_cast<unsigned>(index) * 40503u + 1u;
  for (std::size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

void write_folder(const std::string& dir, const std::string& name, const SuiteSpec& spec, int salt) {
  std::string base = dir + "/" + name;
  GameFixture::write_file(base + "/" + name + ".toc", suite_toc(name, spec.version));
  for (int i = 0; i < spec.files_per_folder; i++) {
    std::string rel = "Core/part" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".lua";
    // The factor keeps indexes of different folders apart while a folder has fewer than 100003
    // files: file 0 of folder 2 gets 200006.
    GameFixture::write_file(base + "/" + rel, filler(spec.file_bytes, spec.seed, salt * 100003 + i));
  }
}

}  // namespace

void write_suite(const std::string& dir, const SuiteSpec& spec) {
  GameFixture::make_dirs(dir);
  const char* const four[] = {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData", "DovraneSuite_Plans"};
  int salt = 0;
  for (const char* name : four) write_folder(dir, name, spec, ++salt);
  GameFixture::write_file(dir + "/Thandrel/Thandrel.toc", suite_toc("Thandrel", spec.version, true));
  if (!spec.guide_version.empty()) {
    GameFixture::write_file(dir + "/DovraneSuite/GuideEngine/DovraneGuide/DovraneGuide.toc",
                            suite_toc("DovraneGuide", spec.guide_version));
    write_folder(dir, "DovraneSuite_Languages", spec, ++salt);
  }
}

}  // namespace kivtest
