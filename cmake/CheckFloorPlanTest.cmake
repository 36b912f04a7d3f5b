# The floor plan check on a small tree of its own (cmake -P): an upward
# include in each form it can be written in, and a cycle of declarations.
# WORK is a scratch folder; CHECK the floor plan check.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/high/top.h "#pragma once\n")
file(WRITE ${WORK}/low/low.h "#pragma once\n#include <vector>\n")
file(WRITE ${WORK}/low/tests/low_test.cpp "#include \"high/top.h\"\n")  # tests stand on top
file(WRITE ${WORK}/plan.txt "low|kiv_low|\nhigh|kiv_high|kiv_low\n")
file(WRITE ${WORK}/cycle.txt "low|kiv_low|kiv_high\nhigh|kiv_high|kiv_low\n")

set(failures "")

# Runs the check on PLAN with low/low.cpp holding TEXT; WANT is "" for a pass
# or a text the failure must hold. Further arguments go to the check
# (-DONLY=... for one library's check).
function(expect plan text want)
  file(WRITE ${WORK}/low/low.cpp "#include \"low/low.h\"\n${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DPLAN=${WORK}/${plan} ${ARGN} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(want STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failures "${plan} with '${text}': failed: ${err}")
    endif()
  else()
    string(FIND "${err}" "${want}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "${plan} with '${text}': wanted '${want}', got: ${out}${err}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(upward "but kiv_low (low) does not declare kiv_high (high)")
expect(plan.txt "" "")
expect(plan.txt "#include <string>" "")
expect(plan.txt "#include \"low.h\"" "")
expect(plan.txt "#include \"high/top.h\"" "low/low.cpp includes \"high/top.h\", ${upward}")
expect(plan.txt "#include <high/top.h>" "low/low.cpp includes <high/top.h>, ${upward}")
expect(plan.txt "#include \"../high/top.h\"" "low/low.cpp includes \"../high/top.h\" (high/top.h), ${upward}")
expect(plan.txt "  #  include \"./../high/top.h\" // spaced" "includes \"./../high/top.h\" (high/top.h), ${upward}")
expect(plan.txt "#include <../high/top.h>" "low/low.cpp includes <../high/top.h>, which climbs out of the project's include folders")
expect(plan.txt "#include <low/../high/top.h>" "includes <low/../high/top.h> (high/top.h), ${upward}")
expect(plan.txt "#include \"../../high/top.h\"" "includes \"../../high/top.h\", which climbs out")
expect(plan.txt "#include \"../low/low.h\"" "")
# One library's check, as the build runs it: only that library's includes.
expect(plan.txt "#include <high/top.h>" "" -DONLY=high)
expect(plan.txt "#include <high/top.h>" "low/low.cpp includes <high/top.h>, ${upward}" -DONLY=low)
expect(cycle.txt "" "the declared libraries form a cycle: kiv_low (low) declares kiv_high (high), which declares kiv_low (low)")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The floor plan check went wrong:\n  ${text}")
endif()
message(STATUS "the floor plan check catches every form of an upward include and names a cycle's edges")
