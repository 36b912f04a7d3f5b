# The documented format step, `make format`, on a small repository of its own
# (cmake -P): afterwards the format check passes, also where a change's
# formatting reaches lines it did not touch (a line deleted from a block of
# aligned comments), for a staged change and for a new file.
# WORK is a scratch folder, SOURCE_DIR the project (its Makefile,
# .clang-format and format check), CLANG_FORMAT, GIT and MAKE the programs.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SOURCE_DIR}/.clang-format DESTINATION ${WORK})
file(WRITE ${WORK}/a.h
     "struct A {\n  int a = 0;           // first\n  int bbbbbbbbbb = 0;  // second\n  int c = 0;           // third\n};\n")
file(WRITE ${WORK}/b.cpp "int twice(int x) { return 2 * x; }\n")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${out}${err}")
  endif()
endfunction()

function(check want_pass what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DCLANG_FORMAT=${CLANG_FORMAT}
                          -P ${SOURCE_DIR}/cmake/CheckFormat.cmake RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(want_pass AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the format check failed: ${err}")
  elseif(NOT want_pass AND rc EQUAL 0)
    message(FATAL_ERROR "${what}: the format check passed where it should fail")
  endif()
endfunction()

set(who -c user.name=format-step -c user.email=format-step@localhost)
run(${GIT} init -q .)
run(${GIT} ${who} add -A)
run(${GIT} ${who} commit -q -m base)
check(TRUE "the committed files")

# The longest member goes: the two comments left must move, on lines the
# change did not touch.
file(WRITE ${WORK}/a.h "struct A {\n  int a = 0;           // first\n  int c = 0;           // third\n};\n")
file(WRITE ${WORK}/b.cpp "int twice( int x ) {   return 2*x; }\n")
run(${GIT} add b.cpp)
file(WRITE ${WORK}/sub/c.h "int  thrice(int x);\n")
check(FALSE "the changes before the step")

run(${MAKE} -s -f ${SOURCE_DIR}/Makefile format)
check(TRUE "the changes after make format")
