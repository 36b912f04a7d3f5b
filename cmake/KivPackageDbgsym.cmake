# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): puts
# the debug symbols package the way Debian has it. CPack's own lists its files
# in md5sums under the staging folder's absolute path and leaves the .debug
# files executable; here the .ddeb is unpacked, its files made 0644, its
# documentation folder linked to the main package's, md5sums written again
# and the package packed anew with dpkg-deb (which dates every file by
# SOURCE_DATE_EPOCH, as CPack does).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(work ${package}.tree)
  file(REMOVE_RECURSE ${work})
  execute_process(COMMAND dpkg-deb -R ${package} ${work} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
  endif()
  file(GLOB_RECURSE debug_files ${work}/usr/lib/debug/*.debug)
  file(CHMOD ${debug_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MAKE_DIRECTORY ${work}/usr/share/doc)
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${work}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym SYMBOLIC)
  execute_process(COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums"
                  WORKING_DIRECTORY ${work} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "md5sum could not list ${package}")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${work} ${package}
                  RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not pack ${package}")
  endif()
  file(REMOVE_RECURSE ${work})
endforeach()
