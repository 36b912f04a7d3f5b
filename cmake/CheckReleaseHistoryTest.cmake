# The release history check on small files of its own (cmake -P): a history
# that holds together, and the ways a version bump goes wrong. WORK is a
# scratch folder; CHECK the release history check.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
set(sig " -- Maker <m@dovrane.example>  ")
function(entry out version date)
  set(${out} "dovrane-kiv (${version}) stable; urgency=medium\n\n  * Text.\n\n${sig}${date}\n" PARENT_SCOPE)
endfunction()
entry(e100 1.0.0-1 "Tue, 15 Dec 2026 09:00:00 +0000")
entry(e100b 1.0.0-2 "Wed, 16 Dec 2026 09:00:00 +0000")
entry(e101 1.0.1-1 "Fri, 1 Jan 2027 12:00:00 +0100")
set(r100 "<release version=\"1.0.0\" date=\"2026-12-15\"/>")
set(r101 "<release version=\"1.0.1\" date=\"2027-01-01\"/>")

set(failures "")
# Runs the check on VERSION, the changelog CHANGELOG and the releases RELEASES;
# WANT is "" for a pass or a text the failure must hold.
function(expect name version changelog releases want)
  file(WRITE ${WORK}/${name}/changelog "${changelog}")
  file(WRITE ${WORK}/${name}/metainfo.xml "<component>\n<releases>\n${releases}\n</releases>\n</component>\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DVERSION=${version} -DCHANGELOG=${WORK}/${name}/changelog
                          -DMETAINFO=${WORK}/${name}/metainfo.xml -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(want STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failures "${name}: failed: ${err}")
    endif()
  else()
    string(FIND "${err}" "${want}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "${name}: wanted '${want}', got: ${out}${err}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expect(one 1.0.0 "${e100}" "${r100}" "")
expect(bumped 1.0.1 "${e101}\n${e100b}\n${e100}" "${r101}\n${r100}" "")
# The project's version moved on and nothing else did.
expect(version_only 1.0.1 "${e100}" "${r100}"
       "the changelog's newest entry is 1.0.0, the project's version is 1.0.1")
# The old entry was rewritten in place of a new one being added.
expect(rewritten 1.0.1 "${e101}" "${r101}\n${r100}"
       "the changelog has the releases 1.0.1, the metainfo 1.0.1, 1.0.0")
expect(metainfo_behind 1.0.1 "${e101}\n${e100}" "${r100}"
       "the changelog has the releases 1.0.1, 1.0.0, the metainfo 1.0.0")
expect(oldest_first 1.0.1 "${e100}\n${e101}" "${r101}\n${r100}" "1.0.1-1 stands below 1.0.0-1")
expect(revision_order 1.0.0 "${e100}\n${e100b}" "${r100}" "1.0.0-2 stands below 1.0.0-1")
expect(misdated 1.0.0 "${e100b}\n${e100}" "<release version=\"1.0.0\" date=\"2026-12-16\"/>"
       "the release 1.0.0 is dated 2026-12-16, its first changelog entry 2026-12-15")
expect(unsigned 1.0.0 "dovrane-kiv (1.0.0-1) stable; urgency=medium\n\n  * Text.\n" "${r100}"
       "the entry of 1.0.0-1 has no signature line")
expect(bad_date 1.0.0 "dovrane-kiv (1.0.0-1) stable; urgency=medium\n\n  * Text.\n\n${sig}2026-12-15\n" "${r100}"
       "has no date in the form of date -R")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "release history check:\n  ${text}")
endif()
