// The profession table a kivtool command works on: the carried table of a
// game word ("era" or "forever"), or a Lua file given on the command line.
#pragma once

#include <string>

#include "professions/prof_data.h"

namespace kivtool {

// False, with the reason on standard error, when the table cannot be read or loaded.
bool load_prof_table(const std::string& game, const std::string& file, kiv::ProfDataResult& out);

}  // namespace kivtool
