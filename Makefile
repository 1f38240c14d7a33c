# The front door: `make` builds build/jev.exe with the tests, `make test`
# installs what the tests need (as root; otherwise it says what), then runs
# every test in a plain build and in one with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests of the threaded code with
# ThreadSanitizer, and every fuzz target for a few seconds (all at once),
# installs into scratch directories as `make install` does, and builds and
# inspects the Debian package; `make fuzz` fuzzes for longer. These builds
# stop at any warning (WERROR=OFF lets them go on). `make install` builds
# the two programs alone, with no test framework and warnings left as
# warnings, in build-install/, and puts them, stripped, into $(PREFIX)/bin
# and the manual page into
# $(PREFIX)/share/man/man1; a PREFIX outside your home (such as /usr/local)
# is a shared install, for every user of the machine, and gets the file
# that says so, $(PREFIX)/share/vud/shared-install (SHARED=yes or SHARED=no
# decides instead). `make deb` builds the Debian package vud in build-deb/.
# `make try` opens a shell with `vud` set up from a scratch install.
SHELL := /bin/bash
PREFIX ?= $(HOME)/.local
SHARED ?= auto
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are errors in the developers' builds and CI's, not in make install.
WERROR ?= ON
# `make fuzz` runs each fuzz target this many seconds (clang and libFuzzer),
# one after another, or with FUZZ_AT_ONCE=yes all at once.
FUZZ_SECONDS ?= 60
FUZZ_AT_ONCE ?= no
FUZZ_TARGETS := settings arguments seek handoff pick alike query

.PHONY: all test install programs install-check try clean fuzz fuzz-smoke \
        deb deb-check tsan

all: build/CMakeCache.txt
	cmake --build build -j $(JOBS)

build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUD_WERROR=$(WERROR)

build-sanitize/CMakeCache.txt:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVUD_SANITIZE=ON \
	  -DVUD_WERROR=$(WERROR)

# Only the tests of the code that runs threads (the scanner, its walk in
# threads, the seek in parts, the picker), with the two programs they run.
# This build lists directories through readdir, not getdents64 and openat2
# (VUD_RAW_LISTING=OFF), so that the walks of those tests over real trees
# also run the portable listing (host/posix_listing.cc).
build-tsan/CMakeCache.txt:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUD_TSAN=ON \
	  -DVUD_RAW_LISTING=OFF -DVUD_WERROR=$(WERROR)

tsan: build-tsan/CMakeCache.txt
	cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

test:
	tests/packages
	tests/layers
	$(MAKE) --no-print-directory all build-sanitize/CMakeCache.txt
	ctest --test-dir build --output-on-failure -j $(JOBS)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory tsan
	@# The fuzz run, the install and the package at once: each builds while
	@# the others wait on their tools.
	@$(MAKE) --no-print-directory fuzz-smoke & fuzz=$$!; \
	$(MAKE) --no-print-directory install-check & install=$$!; \
	$(MAKE) --no-print-directory deb-check; status=$$?; \
	wait $$fuzz || status=1; wait $$install || status=1; exit $$status

build-fuzz/CMakeCache.txt:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUD_FUZZ=ON -DVUD_WERROR=$(WERROR)

# Each target in turn (or all at once), growing its corpus in
# build-fuzz/corpus; an input that breaks a target fails the run and is kept
# in tests/fuzz/regressions, which the tests replay: once it is committed
# with its mend, it stays a test.
fuzz: build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run $(if $(filter yes,$(FUZZ_AT_ONCE)),--parallel) \
	  $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# A short run of every fuzz target, all at once, where clang's libFuzzer is
# installed.
fuzz-smoke:
	@if echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' \
	    | clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then \
	  $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=5 FUZZ_AT_ONCE=yes; \
	else \
	  echo "fuzz-smoke: skipped, no clang++ with libFuzzer"; \
	fi

# The programs and the manual page alone: without the tests, CMake never
# looks for GoogleTest. Optimised as the tested builds (-O2), without the
# debug information that the install strips: the same machine code, built
# in 60% of the time.
build-install/CMakeCache.txt:
	cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVUD_TESTS=OFF

programs: build-install/CMakeCache.txt
	cmake --build build-install -j $(JOBS)

# Whether PREFIX is a shared install: SHARED, or with SHARED=auto, whether
# PREFIX lies outside the installing user's home.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install build-install --prefix "$(PREFIX)" --strip
	@shared="$(SHARED)"; \
	if [ "$$shared" = auto ]; then \
	  case "$$(realpath -m -- "$(PREFIX)")/" in \
	    "$$(realpath -m -- "$(or $(HOME),/nonexistent)")"/*) shared=no ;; \
	    *) shared=yes ;; \
	  esac; \
	fi; \
	if [ "$$shared" = yes ]; then \
	  echo "make install: $(PREFIX) is a shared install, for every user of the machine"; \
	  DESTDIR="$(DESTDIR)" cmake --install build-install --prefix "$(PREFIX)" \
	    --component shared; \
	fi

# What make install puts in place, in a scratch home and outside it, and
# that it runs: your own install has the two programs and the manual page
# and nothing else; one outside your home the file that marks it shared.
CHECK_DIR = $(CURDIR)/build-install/check
OWN_FILES = bin/jev.exe bin/vud-handoff share/man/man1/vud.1
install-check:
	rm -rf "$(CHECK_DIR)"
	$(MAKE) --no-print-directory install HOME="$(CHECK_DIR)/home" \
	  PREFIX="$(CHECK_DIR)/home/.local" >/dev/null
	$(MAKE) --no-print-directory install HOME="$(CHECK_DIR)/home" \
	  PREFIX="$(CHECK_DIR)/usr" >/dev/null
	"$(CHECK_DIR)/home/.local/bin/vud-handoff" --version
	@test "$$(cd "$(CHECK_DIR)/home/.local" && find . -type f | sort)" = \
	  "$$(printf './%s\n' $(OWN_FILES) | sort)"
	@test "$$(cd "$(CHECK_DIR)/usr" && find . -type f | sort)" = \
	  "$$(printf './%s\n' $(OWN_FILES) share/vud/shared-install | sort)"
	@test -x "$(CHECK_DIR)/usr/bin/jev.exe"
	@for program in jev.exe vud-handoff; do \
	  ! readelf -S "$(CHECK_DIR)/home/.local/bin/$$program" \
	    | grep -qE '\.(symtab|debug_info)' || \
	    { echo "install-check: $$program is installed unstripped"; exit 1; }; \
	done
	@! grep -q GTest build-install/CMakeCache.txt
	@echo "install-check: make install builds and installs the two programs," \
	  "stripped, and the manual page, without GoogleTest, and marks an" \
	  "install outside your home as shared"

# The Debian package, built from a copy of the source tree (dpkg-buildpackage
# writes beside the tree it builds) by Debian's own tools, with no network.
DEB_DIR = $(CURDIR)/build-deb
deb:
	rm -rf "$(DEB_DIR)"
	mkdir -p "$(DEB_DIR)/vud"
	tar -C "$(CURDIR)" --exclude='./build*' --exclude=./.git -cf - . \
	  | tar -C "$(DEB_DIR)/vud" -xf -
	cd "$(DEB_DIR)/vud" && dpkg-buildpackage -b -us -uc -j$(JOBS)
	@# lintian leaves files of its own in its temporary directory: one of ours.
	mkdir -p "$(DEB_DIR)/tmp"
	TMPDIR="$(DEB_DIR)/tmp" lintian --fail-on error,warning "$(DEB_DIR)"/vud_*.changes
	@ls "$(DEB_DIR)"/vud_*.deb

# The package built, checked and taken apart (tests/package), where
# Debian's tools for it are installed.
deb-check:
	@if command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null && \
	    command -v lintian >/dev/null && command -v systemd-analyze >/dev/null; then \
	  log=$$(mktemp); \
	  $(MAKE) --no-print-directory deb >"$$log" 2>&1 || \
	    { cat "$$log"; rm -f "$$log"; exit 1; }; \
	  rm -f "$$log"; \
	  tests/package "$(DEB_DIR)"; \
	else \
	  echo "deb-check: skipped, Debian's packaging tools are not installed"; \
	fi

TRY_PREFIX = $(CURDIR)/build-install/try

# Indexes drive C (the home directory unless VUD_DRIVES says otherwise), then
# opens an interactive bash with `vud` set up.
try: programs
	cmake --install build-install --prefix "$(TRY_PREFIX)" >/dev/null
	PATH="$(TRY_PREFIX)/bin:$$PATH" "$(TRY_PREFIX)/bin/jev.exe" /rescan:c
	VUD_TRY_BIN="$(TRY_PREFIX)/bin" bash --rcfile shell/try.bashrc -i

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-install build-deb
