/*
 * Holds one fault value for the whole process and compares each queried fault with it. When
 * KIV_PLANTED_FAULTS is defined, the first query or planting reads the starting value from the
 * environment, and later plantings overwrite it. Otherwise there is no such state and both calls
 * answer false.
 */
#include "core/planted_faults.h"

#include <atomic>
#include <cstdlib>

namespace qv {

namespace {

#ifdef KIV_PLANTED_FAULTS
// A fault left out of this list can still be planted by plant_fault, but its name in the
// environment would give None.
constexpr PlantedFault kAll[] = {
    PlantedFault::PartsUnsynced,   PlantedFault::WriterLeavesParts,         PlantedFault::UnnamedUnsynced,
    PlantedFault::PruneBeforeShow, PlantedFault::NewFolderUnsynced,         PlantedFault::ReplaceFolderUnsynced,
    PlantedFault::WriteUnsynced,   PlantedFault::ShownFolderInsideUnsynced,
};

PlantedFault from_environment() {
  const char* name = std::getenv("KIV_PLANTED_FAULT");
  if (name)
    for (PlantedFault f : kAll)
      if (planted_fault_name(f) == name) return f;
  return PlantedFault::None;
}

std::atomic<PlantedFault>& planted() {
  // Initialised once, even when several threads come first together; later changes to the
  // environment have no effect.
  static std::atomic<PlantedFault> fault{from_environment()};
  return fault;
}
#endif

}  // namespace

std::string_view planted_fault_name(PlantedFault fault) {
  switch (fault) {
    case PlantedFault::None: return "none";
    case PlantedFault::PartsUnsynced: return "parts-unsynced";
    case PlantedFault::WriterLeavesParts: return "writer-leaves-parts";
    case PlantedFault::UnnamedUnsynced: return "unnamed-unsynced";
    case PlantedFault::PruneBeforeShow: return "prune-before-show";
    case PlantedFault::NewFolderUnsynced: return "new-folder-unsynced";
    case PlantedFault::ReplaceFolderUnsynced: return "replace-folder-unsynced";
    case PlantedFault::WriteUnsynced: return "write-unsynced";
    case PlantedFault::ShownFolderInsideUnsynced: return "shown-folder-inside-unsynced";
  }
  return "?";
}

#ifdef KIV_PLANTED_FAULTS
bool fault_planted(PlantedFault fault) {
  // Without the None test, asking for None would answer true whenever nothing is planted.
  return fault != PlantedFault::None && planted().load(std::memory_order_relaxed) == fault;
}

bool plant_fault(PlantedFault fault) {
  planted().store(fault, std::memory_order_relaxed);
  return true;
}
#else
bool fault_planted(PlantedFault) { return false; }

bool plant_fault(PlantedFault) { return false; }
#endif

}  // namespace qv
