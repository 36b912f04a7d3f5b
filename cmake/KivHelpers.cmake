# Helpers that keep each folder's CMakeLists.txt to a couple of lines.
#
# kiv_library(NAME [QT] [C] DEPS ... [PRIVATE ...])
#                                        one static library from the folder's own
#                                        *.cpp / *.c files (not recursive). DEPS are
#                                        the libraries its headers expose, PRIVATE
#                                        those only its sources use; between them
#                                        they name every folder it includes from
#                                        (the floor_plan test checks this).
# kiv_tests(NAME DEPS ...)              one GoogleTest program from tests/*_test.cpp,
#                                        registered with CTest test by test.

# The floor plan: one line per library of the program, "folder|name|deps",
# written to the build folder by kiv_write_floor_plan().
function(kiv_floor_plan_entry name deps)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE ";" "," deps "${deps}")
  set_property(GLOBAL APPEND PROPERTY KIV_FLOOR_PLAN "${folder}|${name}|${deps}")
endfunction()

function(kiv_write_floor_plan)
  get_property(entries GLOBAL PROPERTY KIV_FLOOR_PLAN)
  string(REPLACE ";" "\n" text "${entries}")
  file(WRITE ${PROJECT_BINARY_DIR}/floor_plan.txt "${text}\n")
  if(KIV_TESTS)
    add_test(NAME floor_plan
             COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                     -DPLAN=${PROJECT_BINARY_DIR}/floor_plan.txt -P ${PROJECT_SOURCE_DIR}/cmake/CheckFloorPlan.cmake)
  endif()
endfunction()

function(kiv_library name)
  cmake_parse_arguments(A "QT;C" "" "DEPS;PRIVATE;SOURCES" ${ARGN})
  kiv_floor_plan_entry(${name} "${A_DEPS};${A_PRIVATE}")
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(APPEND srcs ${A_SOURCES})
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(c|cpp|qrc)$")
  if(NOT compiled)
    # Nothing built here yet: an interface target keeps the links of others valid.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${A_DEPS} ${A_PRIVATE})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C"
                 TIMEOUT 600)
endfunction()
