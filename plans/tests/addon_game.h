// A temporary game install with a Classic Era and a WoW Forever folder, for
// the tests of the plans add-on folder and of sending plans.
#pragma once

#include <string>

#include "install/game_folders.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace plantest {

struct Game {
  Game() = default;
  // The game in a temporary folder made in base.
  explicit Game(const std::string& base) : tmp(base) {}
  kivtest::TempDir tmp;
  kivtest::GameFixture fixture = kivtest::GameFixture::under(tmp.path());
  std::string era_dir = fixture.add_classic_era();
  std::string forever_dir = fixture.add_forever();
  qv::WowFlavor era{qv::Flavor::ClassicEra, era_dir};
  qv::WowFlavor forever{qv::Flavor::Forever, forever_dir};

  std::string addon(const std::string& dir) const { return dir + "/Interface/AddOns/DovraneSuite_Plans"; }
  std::string plans_file(const std::string& dir) const { return addon(dir) + "/Plans.lua"; }
  qv::WowInstall install() const { return {fixture.root(), {era, forever}}; }
};

}  // namespace plantest
