#include "testsupport/fixture_game.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kivtest {

void GameFixture::make_dirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!fs::is_directory(path)) throw std::runtime_error("cannot make folder " + path);
}

std::string GameFixture::write_file(const std::string& path, const std::string& bytes) {
  make_dirs(fs::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

GameFixture::GameFixture(std::string root) : root_(std::move(root)) { make_dirs(root_); }

GameFixture GameFixture::under(const std::string& parent) {
  return GameFixture(parent + "/World of Warcraft");
}

std::string GameFixture::path(const std::string& rel) const { return root_ + "/" + rel; }

std::string GameFixture::add_version(const std::string& folder_name, GameProgram program) const {
  std::string dir = path(folder_name);
  make_dirs(dir + "/Interface/AddOns");
  if (!fs::exists(dir + "/WTF/Config.wtf")) write_file(dir + "/WTF/Config.wtf", "SET locale \"enUS\"\n");
  switch (program) {
    case GameProgram::None:
      break;
    case GameProgram::MacBundle:
      write_file(dir + "/World of Warcraft.app/Contents/MacOS/World of Warcraft", "");
      break;
    case GameProgram::Windows:
      write_file(dir + "/Wow.exe", "MZ");
      break;
  }
  return dir;
}

std::string GameFixture::add_addon(const std::string& version_dir, const std::string& name,
                                   const std::string& toc_text) {
  std::string dir = version_dir + "/Interface/AddOns/" + name;
  std::string text = toc_text.empty() ? "## Interface: 11503\n## Title: " + name + "\n## Version: 1.0.0\n"
                                      : toc_text;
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
  add_account(version_dir, account);
  std::string dir = version_dir + "/WTF/Account/" + account + "/" + realm + "/" + character +
                    "/SavedVariables";
  make_dirs(dir);
  return dir;
}

}  // namespace kivtest
