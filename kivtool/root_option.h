// The game folder a command is pointed at with "--root DIR" (or a folder
// among its plain words): every command that scans through kiv::Kiv takes it
// with use_root, so that each says a folder without a game the same way.
#pragma once

#include <iostream>
#include <string>

#include "app/kiv.h"

namespace kivtool {

// Points the core at the game folder dir (a version folder counts as its game
// folder) and scans; with dir empty, scans the usual places. False, with the
// core's refusal printed on standard error, when dir holds no game; the
// caller then ends with 1 or goes on over the usual places.
inline bool use_root(kiv::Kiv& core, const std::string& dir) {
  const kiv::CustomRootResult r = core.use_custom_root(dir);
  if (!r.ok) std::cerr << r.message << "\n";
  return r.ok;
}

}  // namespace kivtool
