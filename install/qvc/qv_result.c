/* The words for each qv_result. */
#include "install/qvc/qv_result.h"

/* Turns a result into fixed text through a switch with no default, so a compiler that checks enum
   switches can report a value without a case; such a value reaches the last return and reads as
   unknown. */
const char* qv_result_name(qv_result r) {
  switch (r) {
    case QV_OK: return "done";
    case QV_FAILED: return "failed";
    case QV_NO_GAME: return "no game folder found or chosen";
    case QV_STOPPED: return "stopped";
    case QV_UNCHANGED: return "nothing needed changing";
    case QV_NOT_APPLICABLE: return "not applicable";
    case QV_NEEDS_USER: return "needs the person to finish it";
    case QV_NOT_YET: return "not yet";
    case QV_BAD_ARGUMENT: return "bad argument";
    case QV_UNFINISHED_INSTALL: return "a stopped install could not be finished";
    case QV_NOT_CONFIRMED: return "written, but the disk did not confirm it";
  }
  return "unknown result";
}
