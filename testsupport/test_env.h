// The kiv::Env of a test over one temporary folder: backups, the data folder
// and the unzip folder under it, and the game search in its own folders.
// Header only: a test that uses it links kiv_app already.
#pragma once

#include <string>

#include "app/kiv.h"
#include "testsupport/tempdir.h"

namespace kivtest {

// Where the scan looks for the game.
enum class GameSearch {
  Fixture,  // "Applications", "Volumes" and "home" of the temporary folder
  Nowhere,  // a "none" folder that is never made
};

// fs, wow and clock as given (wow may be null); backup_root "backups",
// data_dir "data", temp_dir "tmp". Makes no folder; the release key stays the
// built-in one.
inline kiv::Env test_env(const TempDir& tmp, qv::IFileSystem* fs, qv::IWowProcess* wow, qv::IClock* clock,
                         GameSearch search = GameSearch::Fixture) {
  kiv::Env e;
  e.fs = fs;
  e.wow = wow;
  e.clock = clock;
  e.backup_root = tmp.sub("backups");
  e.data_dir = tmp.sub("data");
  e.temp_dir = tmp.sub("tmp");
  const bool fixture = search == GameSearch::Fixture;
  e.finder.applications_dir = tmp.sub(fixture ? "Applications" : "none");
  e.finder.volumes_dir = tmp.sub(fixture ? "Volumes" : "none");
  e.finder.home_dir = tmp.sub(fixture ? "home" : "none");
  return e;
}

}  // namespace kivtest
