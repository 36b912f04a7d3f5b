# Fails when Debian's clang-format would change any C or C++ file of the
# project under its .clang-format. Run by the format_check test:
#   cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P CheckFormat.cmake
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format was not found; install Debian's clang-format (make deps does)")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/*.c ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(FILTER files EXCLUDE REGEX "^(build|\\.git)/")
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out2)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted[^\n]*" lines "${out}")
  set(names "")
  foreach(l IN LISTS lines)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error.*" "" f "${l}")
    list(APPEND names ${f})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(JOIN names "\n  " text)
  message(FATAL_ERROR "clang-format would change these files (run: make format, or clang-format -i FILE):\n  ${text}")
endif()
