// "kivtool scans" takes a version folder (the house matching's fingerprints)
// or one account's saved file (its in-game scans); the second form lives in
// cmd_watch.cpp.
#pragma once

#include "kivtool/kivtool.h"

namespace kivtool {

// scans SAVED_FILE [--faction F]
int scans_of_saved_file(const Args& args);

}  // namespace kivtool
