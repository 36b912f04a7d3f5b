# Helpers that keep each folder's CMakeLists.txt to a couple of lines.
#
# kiv_library(NAME [QT] [C] [WHOLE_TREE] DEPS ... [PRIVATE ...])
#                                        one static library from the folder's own
#                                        *.cpp / *.c files (not recursive). DEPS are
#                                        the libraries its headers expose, PRIVATE
#                                        those only its sources use; between them
#                                        they name every folder it includes from
#                                        (the compiler, the floor plan step of its
#                                        build and the floor_plan test keep this). WHOLE_TREE is for test support only:
#                                        it and whatever links it (tests, kivtool,
#                                        benchmarks, fuzz targets) see every folder.
# kiv_tests(NAME DEPS ...)              one GoogleTest program from tests/*_test.cpp,
#                                        registered with CTest test by test.

# The floor plan: one line per library of the program, "folder|name|deps",
# written to the build folder by kiv_write_floor_plan().
function(kiv_floor_plan_entry name deps)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE ";" "," deps "${deps}")
  set_property(GLOBAL APPEND PROPERTY KIV_FLOOR_PLAN "${folder}|${name}|${deps}")
endfunction()

# Each library's floor: ${PROJECT_BINARY_DIR}/floors/NAME holds links to that
# library's own files under their project paths and nothing else, and is the
# one include folder the library gives itself and its users (PUBLIC, so that a
# library's DEPS pass on and its PRIVATE ones do not). A library thus reaches
# only itself and the libraries it links; `#include "app/kiv.h"` from core does
# not compile. A library folder within another's (market/page in market) is
# left out of the outer library's floor.
function(kiv_floor_dir out name)
  set(${out} ${PROJECT_BINARY_DIR}/floors/${name} PARENT_SCOPE)
endfunction()

# Links the entries of FOLDER (project-relative) into DEST, leaving out the
# library folders in OTHERS and going into the folders that hold one of them.
function(kiv_link_floor folder dest others)
  set(nested "")
  foreach(o IN LISTS others)
    if(o MATCHES "^${folder}/")
      list(APPEND nested ${o})
    endif()
  endforeach()
  if(NOT nested)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dest} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${dest})
  # Re-checked at each build, so that a new file or folder here is linked too.
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
       ${PROJECT_SOURCE_DIR}/${folder}/*)
  foreach(e IN LISTS entries)
    if("${folder}/${e}" IN_LIST nested)
      continue()
    endif()
    kiv_link_floor(${folder}/${e} ${dest}/${e} "${nested}")
  endforeach()
endfunction()

function(kiv_write_floor_plan)
  get_property(entries GLOBAL PROPERTY KIV_FLOOR_PLAN)
  string(REPLACE ";" "\n" text "${entries}")
  # Written only when it changed: each library's floor plan step depends on it.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/floor_plan.txt CONTENT "${text}\n" @ONLY)
  set(folders "")
  foreach(e IN LISTS entries)
    string(REGEX REPLACE "\\|.*$" "" folder "${e}")
    list(APPEND folders ${folder})
  endforeach()
  file(REMOVE_RECURSE ${PROJECT_BINARY_DIR}/floors)  # links only: the sources stay
  foreach(e IN LISTS entries)
    string(REGEX MATCH "^([^|]*)\\|([^|]*)" _ "${e}")
    set(folder ${CMAKE_MATCH_1})
    kiv_floor_dir(floor ${CMAKE_MATCH_2})
    set(others ${folders})
    list(REMOVE_ITEM others ${folder})
    get_filename_component(parent ${floor}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    kiv_link_floor(${folder} ${floor}/${folder} "${others}")
  endforeach()
  if(KIV_TESTS)
    add_test(NAME floor_plan
             COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                     -DPLAN=${PROJECT_BINARY_DIR}/floor_plan.txt -P ${PROJECT_SOURCE_DIR}/cmake/CheckFloorPlan.cmake)
    # The check itself, on a small tree of its own.
    add_test(NAME floor_plan_check
             COMMAND ${CMAKE_COMMAND} -DWORK=${PROJECT_BINARY_DIR}/floor_plan_check
                     -DCHECK=${PROJECT_SOURCE_DIR}/cmake/CheckFloorPlan.cmake
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckFloorPlanTest.cmake)
    # Every C and C++ file stays as Debian's clang-format has it.
    find_program(KIV_CLANG_FORMAT NAMES clang-format)
    add_test(NAME format_check
             COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DCLANG_FORMAT=${KIV_CLANG_FORMAT}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckFormat.cmake)
    # The documented format step leaves what that check accepts.
    find_program(KIV_GIT NAMES git)
    find_program(KIV_MAKE NAMES make)
    if(KIV_GIT AND KIV_MAKE)
      add_test(NAME format_step
               COMMAND ${CMAKE_COMMAND} -DWORK=${PROJECT_BINARY_DIR}/format_step -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                       -DCLANG_FORMAT=${KIV_CLANG_FORMAT} -DGIT=${KIV_GIT} -DMAKE=${KIV_MAKE}
                       -P ${PROJECT_SOURCE_DIR}/cmake/CheckFormatStepTest.cmake)
    endif()
  endif()
endfunction()

# The floor plan as a step of the library's build, run before its sources
# compile and again whenever one of its files changes: an include of a library
# it does not declare fails the build itself, also where the compiler would
# find the file (a quoted "../app/kiv.h" resolves beside the including file,
# <core/../app/kiv.h> through the floor's link).
function(kiv_floor_plan_step name)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER files EXCLUDE REGEX "/tests(_[a-z]+)?/")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.floor_plan_ok)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPLAN=${PROJECT_BINARY_DIR}/floor_plan.txt
            -DONLY=${folder} -P ${PROJECT_SOURCE_DIR}/cmake/CheckFloorPlan.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckFloorPlan.cmake ${PROJECT_BINARY_DIR}/floor_plan.txt
    COMMENT "Checking the floor plan of ${name}"
    VERBATIM)
  target_sources(${name} PRIVATE ${stamp})
endfunction()

function(kiv_library name)
  cmake_parse_arguments(A "QT;C;WHOLE_TREE" "" "DEPS;PRIVATE;SOURCES" ${ARGN})
  kiv_floor_plan_entry(${name} "${A_DEPS};${A_PRIVATE}")
  kiv_floor_dir(floor ${name})
  if(A_WHOLE_TREE)
    set(floor ${PROJECT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(APPEND srcs ${A_SOURCES})
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(c|cpp|qrc)$")
  if(NOT compiled)
    # Nothing built here yet: an interface target keeps the links of others valid.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${floor} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${A_DEPS} ${A_PRIVATE})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  if(NOT A_WHOLE_TREE)
    kiv_floor_plan_step(${name})
  endif()
  target_include_directories(${name} PUBLIC ${floor} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE})
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

function(kiv_tests name)
  if(NOT KIV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "QT" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} kiv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
      KIV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KIV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    # The one way tests make their Qt application.
    target_link_libraries(${name} PRIVATE kiv_testsupport_qt)
  endif()
  # A sanitizer build runs a test several times slower, and the largest
  # ones (the reader's stretch tests, about five minutes alone under
  # ThreadSanitizer) slower again while every core runs another test.
  if(KIV_SANITIZE OR KIV_TSAN)
    set(timeout 1800)
  else()
    set(timeout 600)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C"
                 TIMEOUT ${timeout})
endfunction()
