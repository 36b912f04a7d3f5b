// Durability faults a test can plant at run time, to show that the
// crash-state test (app/tests/power_cut_test.cpp) catches each one. Only a
// build with the test hooks (KIV_TEST_HOOKS) can plant a fault; in any other
// build fault_planted is always false, so each hook costs one call that
// answers no. Each hook is one line at the step it spoils.
#pragma once

#include <string_view>

namespace qv {

enum class PlantedFault {
  None,
  PartsUnsynced,              // sync_parts and finish_parts of the real file system skip their sync
  WriterLeavesParts,          // the saved-file writer closes its parts without finish_parts
  UnnamedUnsynced,            // write_unnamed of the real file system skips its sync
  PruneBeforeShow,            // "Back up now" removes the oldest snapshot before the new one is shown
  NewFolderUnsynced,          // a send makes the plans add-on folder without syncing AddOns
  ReplaceFolderUnsynced,      // replace_file_durable leaves the folder unsynced after its rename
  WriteUnsynced,              // write of the real file system skips its sync
  ShownFolderInsideUnsynced,  // show_made_folder renames without syncing the folders inside
};

// The fault's name, as KIV_PLANTED_FAULT takes it ("parts-unsynced").
std::string_view planted_fault_name(PlantedFault fault);

// Whether the fault is planted: the one planted last by plant_fault, else
// the one the environment variable KIV_PLANTED_FAULT names when first asked.
// May be called from any thread.
bool fault_planted(PlantedFault fault);

// Plants the fault (None takes it away): true, or false in a build that
// cannot plant faults (nothing is planted then).
bool plant_fault(PlantedFault fault);

}  // namespace qv
