# The front door: `make` builds build/jev.exe with the tests, `make test`
# installs what the tests need (as root; otherwise it says what), then runs
# every test in a plain build and in one with AddressSanitizer and
# UndefinedBehaviorSanitizer and each fuzz target for a few seconds, and
# installs into a scratch directory as `make install` does; `make fuzz`
# fuzzes for longer. `make install` builds the two programs alone, with no
# test framework, in build-install/, and puts them into $(PREFIX)/bin and
# the manual page into $(PREFIX)/share/man/man1. `make try` opens a shell
# with `vud` set up from a scratch install.
SHELL := /bin/bash
PREFIX ?= $(HOME)/.local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# `make fuzz` runs each fuzz target this many seconds (clang and libFuzzer).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := settings arguments seek handoff pick alike

.PHONY: all test install programs install-check try clean fuzz fuzz-smoke

all: build/CMakeCache.txt
	cmake --build build -j $(JOBS)

build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo

build-sanitize/CMakeCache.txt:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVUD_SANITIZE=ON

test:
	tests/packages
	tests/layers
	$(MAKE) --no-print-directory all build-sanitize/CMakeCache.txt
	ctest --test-dir build --output-on-failure -j $(JOBS)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-smoke
	$(MAKE) --no-print-directory install-check

build-fuzz/CMakeCache.txt:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUD_FUZZ=ON

# Each target in turn, growing its corpus in build-fuzz/corpus; an input that
# breaks a target stops the run and is kept in tests/fuzz/regressions, which
# the tests replay: once it is committed with its mend, it stays a test.
fuzz: build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j $(JOBS)
	@for target in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$target tests/fuzz/regressions/$$target; \
	  echo "fuzzing $$target for $(FUZZ_SECONDS) s"; \
	  build-fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=tests/fuzz/regressions/$$target/ \
	    build-fuzz/corpus/$$target tests/fuzz/corpus/$$target 2>&1 \
	    | grep -E "DONE|number_of_executed_units|ERROR|SUMMARY|property" ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

# A short run of every fuzz target, where clang's libFuzzer is installed.
fuzz-smoke:
	@if echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' \
	    | clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then \
	  $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=5; \
	else \
	  echo "fuzz-smoke: skipped, no clang++ with libFuzzer"; \
	fi

# The programs and the manual page alone. GoogleTest is kept from being
# found at all, so that a build that needed it would fail here.
build-install/CMakeCache.txt:
	cmake -S . -B build-install -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVUD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

programs: build-install/CMakeCache.txt
	cmake --build build-install -j $(JOBS)

install: programs
	cmake --install build-install --prefix "$(PREFIX)"

# What make install puts in place, in a scratch prefix, and that it runs.
CHECK_PREFIX = $(CURDIR)/build-install/check
install-check:
	rm -rf "$(CHECK_PREFIX)"
	$(MAKE) --no-print-directory install PREFIX="$(CHECK_PREFIX)" >/dev/null
	test -x "$(CHECK_PREFIX)/bin/jev.exe"
	test -f "$(CHECK_PREFIX)/share/man/man1/vud.1"
	"$(CHECK_PREFIX)/bin/vud-handoff" --version
	@test "$$(ls "$(CHECK_PREFIX)/bin")" = "$$(printf 'jev.exe\nvud-handoff')"
	@echo "install-check: make install builds and installs the two programs" \
	  "and the manual page, without GoogleTest"

TRY_PREFIX = $(CURDIR)/build-install/try

# Indexes drive C (the home directory unless VUD_DRIVES says otherwise), then
# opens an interactive bash with `vud` set up.
try: programs
	cmake --install build-install --prefix "$(TRY_PREFIX)" >/dev/null
	PATH="$(TRY_PREFIX)/bin:$$PATH" "$(TRY_PREFIX)/bin/jev.exe" /rescan:c
	VUD_TRY_BIN="$(TRY_PREFIX)/bin" bash --rcfile shell/try.bashrc -i

clean:
	rm -rf build build-sanitize build-fuzz build-install
