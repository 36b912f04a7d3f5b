# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS): takes the .comment
# and .note sections out of the installed programs, as Debian's dh_strip does.
# CPack then moves the debug symbols into the -dbgsym package.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no installed program found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE failed ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "objcopy could not strip ${program}: ${err}")
  endif()
endforeach()
