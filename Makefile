# The front door: `make` builds build/jev.exe, `make test` runs every test in
# a plain build and in one with AddressSanitizer and UndefinedBehaviorSanitizer,
# `make install` puts the programs into $(PREFIX)/bin.
# `make try` opens a shell with `vud` set up from a scratch install in build/.
PREFIX ?= $(HOME)/.local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test install try clean

all: build/CMakeCache.txt
	cmake --build build -j $(JOBS)

build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo

build-sanitize/CMakeCache.txt:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVUD_SANITIZE=ON

test: all build-sanitize/CMakeCache.txt
	ctest --test-dir build --output-on-failure -j $(JOBS)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

install: all
	cmake --install build --prefix "$(PREFIX)"

TRY_PREFIX = $(CURDIR)/build/try

# Indexes drive C (the home directory unless VUD_DRIVES says otherwise), then
# opens an interactive bash with `vud` set up.
try: all
	cmake --install build --prefix "$(TRY_PREFIX)" >/dev/null
	PATH="$(TRY_PREFIX)/bin:$$PATH" "$(TRY_PREFIX)/bin/jev.exe" /rescan:c
	VUD_TRY_BIN="$(TRY_PREFIX)/bin" bash --rcfile shell/try.bashrc -i

clean:
	rm -rf build build-sanitize
