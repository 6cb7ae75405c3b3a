# Set-up commands: `make run` and `make test` do everything on a fresh
# Debian 12 machine (packages, configure, build).
BUILD   ?= build
ASAN    ?= build-asan
JOBS    ?= $(shell nproc)
SAMPLE  ?= samples/chelsea.png
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench asan clean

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

# The tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON -DQOR_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

clean:
	@rm -rf $(BUILD) $(ASAN)
