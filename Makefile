# Set-up commands: `make run` and `make test` do everything on a fresh
# Debian 12 machine (packages, configure, build).
BUILD   ?= build
ASAN    ?= build-asan
FUZZ    ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS    ?= $(shell nproc)
SAMPLE  ?= samples/chelsea.png
CMAKE_FLAGS ?=
PREFIX  ?= /usr/local

.PHONY: all deps configure build run test bench asan fuzz install package clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

configure: deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-sample $(BUILD) $(SAMPLE)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@scripts/run-bench $(BUILD)

# The programs, the desktop entry, the icon and the manual pages under
# $(PREFIX) (DESTDIR=/some/root stages them there instead).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package qor-seamcarving_VERSION_ARCH.deb, in $(BUILD).
package: build
	@cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/qor-seamcarving_*.deb

# The tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON -DQOR_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@cd $(ASAN) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS)

# The fuzz targets of tests/fuzz, built with clang and libFuzzer, each run
# for FUZZ_SECONDS from a corpus seeded with the test pictures; findings
# are kept in $(FUZZ)/findings.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)
	@scripts/run-fuzz $(FUZZ) $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD) $(ASAN) $(FUZZ)
