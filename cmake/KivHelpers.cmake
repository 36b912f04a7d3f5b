# Helpers that keep each folder's CMakeLists.txt to a couple of lines.
#
# kiv_library(NAME [QT] [C] DEPS ...)   one static library from the folder's own
#                                        *.cpp / *.c files (not recursive).
# kiv_tests(NAME DEPS ...)              one GoogleTest program from tests/*_test.cpp,
#                                        registered with CTest test by test.

function(kiv_library name)
  cmake_parse_arguments(A "QT;C" "" "DEPS;SOURCES" ${ARGN})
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
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  # Some feature libraries need each other (plans, reports, prices, market,
  # roster and the application core): let the linker see such a group often
  # enough, whichever of them a program names first.
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 6)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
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
