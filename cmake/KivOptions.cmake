# Build settings: the maker's hosts, the release key, and the test-only switches.
set(KIV_PRICE_HOST   "prices.dovrane.example"  CACHE STRING "Host name of the maker's price server")
set(KIV_REPORT_HOST  "reports.dovrane.example" CACHE STRING "Host name of the maker's report server")
set(KIV_INSTALL_HOST "count.dovrane.example"   CACHE STRING "Host name of the install-count endpoint")
set(KIV_ACCOUNT_SERVICE "game-maker account" CACHE STRING "Name of the game maker's account service in the install-count notice")
set(KIV_ICON_HOST    "icons.dovrane.example"   CACHE STRING "Host name of the item icon image host")
set(KIV_RELEASE_PUBKEY "" CACHE STRING "Ed25519 public key of signed release lists (64 hex digits)")
string(LENGTH "${KIV_RELEASE_PUBKEY}" kiv_key_length)
if(NOT kiv_key_length EQUAL 0 AND (NOT kiv_key_length EQUAL 64 OR NOT KIV_RELEASE_PUBKEY MATCHES "^[0-9a-fA-F]+$"))
  message(FATAL_ERROR "KIV_RELEASE_PUBKEY must be 64 hex digits (the Ed25519 public key), not \"${KIV_RELEASE_PUBKEY}\"")
endif()
set(KIV_REPORT_KEY   "ds-upload-shared-k4" CACHE STRING "Access key sent with report batches (never logged or shown)")
option(KIV_TESTS "Build the tests, kivtool and the benchmarks" ON)
# The C library's process-wide test hooks (qv_*_set_hook) and its simulated
# failures (fail_at) exist only in builds with this on; the tests need them.
# A build of the program alone turns it off (make run), so that the program
# and the helper carry neither.
option(KIV_TEST_HOOKS "Compile the C library's test hooks and simulated failures" ${KIV_TESTS})
option(KIV_ALLOW_LOOPBACK "Test builds only: the address policy also allows loopback servers" OFF)
option(KIV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KIV_TSAN "Build with ThreadSanitizer" OFF)
option(KIV_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(KIV_BENCH "Build the Google Benchmark programs" ON)
# The invariant checks (QV_CHECK in the C library, KIV_CHECK and KIV_ASSERT in
# C++; core/check.h) in a build of any type. On wherever the test hooks are
# (make test's build runs them), off in a build of the program alone (make
# run) and in the benchmarks' build (make bench turns it off), whose figures
# must not carry them. Debug builds have them whatever this says.
option(KIV_CHECKS "Compile the invariant checks in, whatever the build type" ${KIV_TEST_HOOKS})

if(KIV_SANITIZE OR KIV_TSAN)
  # Tests that wait for a program of ours give it longer in these slow builds.
  add_compile_definitions(KIV_CHECKED_BUILD=1)
endif()
# The invariant checks (install/qvc/qv_check.h, core/check.h) stay on in these
# builds whatever the build type; Debug builds have them as well. Told through
# a generated header that only those two read, not the command line, so that
# the other files compile as in a build without them.
if(KIV_CHECKS OR KIV_SANITIZE OR KIV_TSAN)
  set(KIV_CHECKS_ON 1)
else()
  set(KIV_CHECKS_ON 0)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kiv_checks.h.in ${PROJECT_BINARY_DIR}/generated/kiv_checks.h @ONLY)
if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KIV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KIV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KIV_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KIV_ALLOW_LOOPBACK)
  set(KIV_ADDRESS_POLICY 1)
else()
  set(KIV_ADDRESS_POLICY 0)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
