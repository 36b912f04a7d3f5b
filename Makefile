# Thin wrapper over CMake. `make run` builds and starts Dovrane Kiv;
# `make test` builds everything, with the invariant checks compiled in
# (KIV_CHECKS), and runs every test. Both first install any missing Debian
# packages.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# What a build of the two programs needs; a build with tests needs TEST_DEBS
# on top (GoogleTest, Google Benchmark, the outside tools tests compare with,
# the accessibility bus with a display server for the walk over it, the
# Orca screen reader whose speech the bus checks judge, and a window manager
# that frames the window for the large-font check).
BUILD_DEBS := cmake ninja-build g++ pkg-config zlib1g-dev qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
TEST_DEBS := libgtest-dev libgmock-dev libbenchmark-dev lua5.1 zip unzip openssl python3 clang-format fonts-lato \
             at-spi2-core dbus python3-pyatspi xvfb xauth orca openbox
DEBS := $(BUILD_DEBS) $(TEST_DEBS)

# What `make package` needs besides BUILD_DEBS (dpkg-shlibdeps, dpkg-buildflags
# and file for CPack, git for the time of the last commit), and what
# `make package-check` needs on top.
PACKAGE_DEBS := dpkg-dev file git
CHECK_DEBS := debootstrap xvfb xauth lintian desktop-file-utils appstream imagemagick
# What `make setup-check` needs (Xvfb and xwininfo look for the window).
SETUP_CHECK_DEBS := debootstrap git xvfb x11-utils

.PHONY: deps run test bus-keys bench fuzz sanitize tsan clean format-check package package-check setup-check

define install_missing
@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  sudo=""; [ "$$(id -u)" = 0 ] || sudo=sudo; \
	  echo "installing:$$missing"; \
	  $$sudo apt-get update -qq && $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(DEBS))

run: deps
	cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=ON -DKIV_BENCH=OFF -DKIV_TEST_HOOKS=OFF
	cmake --build build/app --target dovrane-kiv -j $(JOBS)
	./build/app/ui/dovrane-kiv

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=ON -DKIV_ALLOW_LOOPBACK=ON -DKIV_CHECKS=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Only the checks over the real accessibility bus (`make test` runs them
# too): every row walked as a screen reader reads it, a talent taken by
# keyboard, and each job's outcome announced once with the focus back.
bus-keys: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=ON -DKIV_ALLOW_LOOPBACK=ON -DKIV_CHECKS=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -R 'AccessibilityBus'

# Like the tests, some benchmarks talk to servers of their own on 127.0.0.1.
bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=ON -DKIV_BENCH=ON -DKIV_CHECKS=OFF -DKIV_ALLOW_LOOPBACK=ON
	cmake --build build/bench -j $(JOBS)
	@echo "benchmark programs are in build/bench/bench/"
	@# The core data path beside the outside tools, each side a whole fresh
	@# process in the same run; the ratios are printed last by each program.
	build/bench/bench/lua_reader_bench --benchmark_filter=Process
	build/bench/bench/saved_vars_writer_bench --benchmark_filter=Process
	build/bench/bench/zip_bench --benchmark_filter=Process
	build/bench/bench/json_bench --benchmark_filter=Process
	build/bench/bench/ledger_bench --benchmark_filter=Process
	build/bench/bench/roster_bench --benchmark_filter=Process
	build/bench/bench/icon_bench --benchmark_filter=Process
	QT_QPA_PLATFORM=offscreen build/bench/bench/chart_bench --benchmark_filter=Process
	build/bench/bench/prof_plan_process_bench --benchmark_filter=Process
	@if command -v xvfb-run >/dev/null; then xvfb-run -a build/bench/bench/startup_bench; \
	 else QT_QPA_PLATFORM=offscreen build/bench/bench/startup_bench; fi

sanitize: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_SANITIZE=ON -DKIV_ALLOW_LOOPBACK=ON -DKIV_BENCH=OFF
	cmake --build build/asan -j $(JOBS)
	@# intercept_tls_get_addr=0: the runtime of GCC 12 can take a heap block that
	@# happens to lie at one offset in a page for an old glibc's thread-local block
	@# and crash its leak check at exit (no leak reported); thread-local storage
	@# is still scanned.
	cd build/asan && ASAN_OPTIONS="intercept_tls_get_addr=0" LSAN_OPTIONS="suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0" \
	  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_TSAN=ON -DKIV_ALLOW_LOOPBACK=ON -DKIV_BENCH=OFF
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/cmake/tsan.supp die_after_fork=0" QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

fuzz: deps
	@dpkg -s clang libclang-rt-dev >/dev/null 2>&1 || { sudo=""; [ "$$(id -u)" = 0 ] || sudo=sudo; $$sudo apt-get install -y -qq clang libclang-rt-dev; }
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_FUZZ=ON -DKIV_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@# Each target runs briefly, so a target that cannot start is caught here.
	@set -o pipefail; for f in build/fuzz/fuzz/*_fuzz; do echo "$$f"; $$f -max_total_time=5 2>&1 | tail -n 1 || exit 1; done
	@echo "fuzz programs are in build/fuzz/fuzz/ (run one with -max_total_time=60)"

# The Debian package: a build of the two programs alone with Debian's hardening
# flags, installed under /usr and packed by CPack into
# build/package/dovrane-kiv_<version>-<revision>_<arch>.deb, with its debug
# symbols beside it in dovrane-kiv-dbgsym_<version>-<revision>_<arch>.ddeb.
# Files and archives carry the time of the last commit (SOURCE_DATE_EPOCH;
# without git, the date of the changelog's newest entry), so two builds of one
# commit give the same bytes. A package for players is built with the maker's
# release key: KIV_RELEASE_PUBKEY=<64 hex digits> or KIV_RELEASE_PUBKEY_FILE=<file>.
KIV_RELEASE_PUBKEY ?=
KIV_RELEASE_PUBKEY_FILE ?=
source_date = $${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || \
	date -d "$$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s)}

package:
	$(call install_missing,$(BUILD_DEBS) $(PACKAGE_DEBS))
	@set -e; key="$(KIV_RELEASE_PUBKEY)"; \
	if [ -n "$(KIV_RELEASE_PUBKEY_FILE)" ]; then key=$$(tr -d ' \t\r\n' <"$(KIV_RELEASE_PUBKEY_FILE)"); fi; \
	export SOURCE_DATE_EPOCH=$(source_date); \
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	echo "SOURCE_DATE_EPOCH=$$SOURCE_DATE_EPOCH"; \
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DKIV_TESTS=OFF -DKIV_TEST_HOOKS=OFF -DKIV_BENCH=OFF -DKIV_RELEASE_PUBKEY="$$key" \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"; \
	cmake --build build/package -j $(JOBS); \
	rm -f build/package/dovrane-kiv_*.deb build/package/dovrane-kiv-dbgsym_*.ddeb; \
	cd build/package && cpack -G DEB
	@ls build/package/dovrane-kiv_*.deb build/package/dovrane-kiv-dbgsym_*.ddeb
	@grep -q '^KIV_RELEASE_PUBKEY:STRING=.' build/package/CMakeCache.txt || \
	  echo "warning: no release key (KIV_RELEASE_PUBKEY): this package calls itself a developer build and installs no signed release"

# Builds the package a second time from a copy of the tree in another folder
# and compares the two byte for byte; then, as root, installs the package into
# a clean Debian 12 made with debootstrap, starts it there and removes it again
# (needs the network; not part of `make test`).
package-check: package
	$(call install_missing,$(CHECK_DEBS))
	@set -e; export SOURCE_DATE_EPOCH=$(source_date); again=build/package-again; rm -rf $$again; mkdir -p $$again/src; \
	git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - | tar -xf - -C $$again/src; \
	$(MAKE) -C $$again/src package KIV_RELEASE_PUBKEY="$(KIV_RELEASE_PUBKEY)" KIV_RELEASE_PUBKEY_FILE="$(abspath $(KIV_RELEASE_PUBKEY_FILE))"; \
	for f in build/package/dovrane-kiv*_*.*deb; do \
	  cmp "$$f" "$$again/src/$$f" || { echo "package-check: $$f differs between two builds of the same tree"; exit 1; }; \
	done; echo "package-check: ok: two builds from two folders give the same bytes"
	sudo=""; [ "$$(id -u)" = 0 ] || sudo=sudo; $$sudo packaging/package-check.sh build/package

# As root, with the network: a clean Debian 12 with git and nothing else made
# with debootstrap, a fresh clone of this commit in it, and the README's two
# commands run there as written (`./make.sh test`, then `./make.sh run`, whose
# window must appear on an Xvfb display); logs in build/setup-check/. JOBS is
# handed on to the builds there. Not part of `make test`.
setup-check:
	$(call install_missing,$(SETUP_CHECK_DEBS))
	sudo=""; [ "$$(id -u)" = 0 ] || sudo=sudo; $$sudo env JOBS=$(JOBS) packaging/setup-check.sh build/setup-check

clean:
	rm -rf build

format-check:
	@git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror && echo "format ok"

# Formats whole files, as format_check checks them: every C and C++ file that
# differs from the last commit (staged or not) or is new and not ignored.
.PHONY: format
format:
	@{ git diff -z --name-only --diff-filter=d HEAD -- '*.c' '*.cpp' '*.h'; \
	  git ls-files -z --others --exclude-standard -- '*.c' '*.cpp' '*.h'; } | xargs -0 -r clang-format -i
