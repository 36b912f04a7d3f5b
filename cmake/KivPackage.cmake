# Dovrane Kiv as a desktop application and a Debian package: the AppStream
# metadata, the manual pages, the Debian copyright and changelog, and CPack's
# settings for `make package` (cpack -G DEB in a build configured with the
# prefix /usr). The version is the project's (CMakeLists.txt); the Debian
# revision is that of the changelog's newest entry, which the release_history
# test keeps at the project's version (CONTRIBUTING: "Cutting a release").
include(GNUInstallDirs)

set(kiv_packaging_in ${PROJECT_SOURCE_DIR}/packaging)
set(kiv_packaging ${PROJECT_BINARY_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kiv_packaging_in}/changelog)
file(STRINGS ${kiv_packaging_in}/changelog kiv_newest_entry LIMIT_COUNT 1)
if(NOT kiv_newest_entry MATCHES "^dovrane-kiv \\(([0-9.]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not open with an entry: ${kiv_newest_entry}")
endif()
set(KIV_DEB_RELEASE ${CMAKE_MATCH_2})
set(KIV_DEB_VERSION "${PROJECT_VERSION}-${KIV_DEB_RELEASE}")

install(FILES ${kiv_packaging_in}/com.dovrane.kiv.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(KIV_TESTS)
  add_test(NAME release_history
           COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DCHANGELOG=${kiv_packaging_in}/changelog
                   -DMETAINFO=${kiv_packaging_in}/com.dovrane.kiv.metainfo.xml
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckReleaseHistory.cmake)
  # The check itself, on small files of its own.
  add_test(NAME release_history_check
           COMMAND ${CMAKE_COMMAND} -DWORK=${PROJECT_BINARY_DIR}/release_history_check
                   -DCHECK=${PROJECT_SOURCE_DIR}/cmake/CheckReleaseHistory.cmake
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckReleaseHistoryTest.cmake)
endif()

# Manual pages and the changelog go compressed, as Debian has them (gzip -9n:
# no name and no time in the header, so the same input gives the same bytes).
function(kiv_gzip_configured input output)
  configure_file(${input} ${kiv_packaging}/${output} @ONLY)
  execute_process(COMMAND gzip -9nc ${kiv_packaging}/${output}
                  OUTPUT_FILE ${kiv_packaging}/${output}.gz
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${output}")
  endif()
endfunction()
kiv_gzip_configured(${kiv_packaging_in}/dovrane-kiv.1 dovrane-kiv.1)
kiv_gzip_configured(${kiv_packaging_in}/dovrane-kiv-helper.1 dovrane-kiv-helper.1)
# The changelog as it stands (no @ substitutions: each entry keeps its own version).
execute_process(COMMAND gzip -9nc ${kiv_packaging_in}/changelog OUTPUT_FILE ${kiv_packaging}/changelog.Debian.gz
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
install(FILES ${kiv_packaging}/dovrane-kiv.1.gz ${kiv_packaging}/dovrane-kiv-helper.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kiv_packaging_in}/copyright ${kiv_packaging}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dovrane-kiv)

# Qt's rcc dates the resources it writes by SOURCE_DATE_EPOCH, which no build
# rule knows of: when the time changes (make package sets the last commit's),
# the written resource sources are removed, so the build writes them again and
# a build on top of an older one gives the same bytes as a fresh one.
set(kiv_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT kiv_epoch STREQUAL "${KIV_RESOURCES_EPOCH}")
  file(GLOB_RECURSE kiv_rcc_outputs ${PROJECT_BINARY_DIR}/qrc_*.cpp)
  if(kiv_rcc_outputs)
    file(REMOVE ${kiv_rcc_outputs})
  endif()
  set(KIV_RESOURCES_EPOCH "${kiv_epoch}" CACHE INTERNAL "SOURCE_DATE_EPOCH of the written resource sources")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovrane-kiv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvern Holdings LLC")
set(CPACK_PACKAGE_CONTACT "Halvern Holdings LLC <packages@dovrane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion for World of Warcraft players who use Dovrane Suite")
# The synopsis is the summary above; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Dovrane Kiv installs and updates the Dovrane Suite add-ons safely, backs up
and restores their saved data, archives sessions and deaths, shows
auction-house market data with the player's own ledger, plans talents and
profession levelling and sends the plans into the game, and lists every saved
character.

Dovrane Kiv Helper waits at login for the game and starts Dovrane Kiv in
the background.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KIV_DEB_RELEASE})
# Not "games": that section is for games in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://dovrane.example/kiv")
# The libraries come from the programs themselves (dpkg-shlibdeps). Qt's
# platform plugins are loaded at run time, so no library names them: without
# them the window cannot open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped the Debian way: the debug symbols go into dovrane-kiv-dbgsym (a
# .ddeb beside the .deb, found through the programs' build ids), and the
# compilers' .comment and .note sections leave the programs first.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/KivPackageStrip.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/KivPackageDbgsym.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
