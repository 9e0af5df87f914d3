# The two commands of the README, plus the sanitizer runs of the same suite.
#   make run    build and start the engine on its ready default (127.0.0.1:2121)
#   make admin  build the administration program (and the engine it may
#               start) and run it on a display against this machine's engine,
#               or the one of ./var when none is registered
#   make test   build and run every test through ctest
#   make asan   the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   make tsan   the suite under ThreadSanitizer
#   make fuzz   every libFuzzer target of tests/fuzz for FUZZ_SECONDS each
#               (clang build in build-fuzz; see scripts/run-fuzz)
# Each installs missing Debian packages first (scripts/install-deps).

BUILD    ?= build
SANITIZE ?=
JOBS     ?= $(shell nproc)
CTEST_ARGS ?=
FUZZ_SECONDS  ?= 600
FUZZ_PARALLEL ?= 3
FUZZ_TARGETS  ?=

export ASAN_OPTIONS  ?= detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS  ?= halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps build test asan tsan fuzz run admin clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DZORA_SANITIZE=$(SANITIZE) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

asan:
	$(MAKE) test BUILD=build-asan SANITIZE=address

tsan:
	$(MAKE) test BUILD=build-tsan SANITIZE=thread

fuzz:
	@scripts/install-deps --fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_TARGETS)

run: build
	scripts/run-engine $(BUILD)

admin: deps
	cmake -S . -B $(BUILD) -G Ninja -DZORA_SANITIZE=$(SANITIZE) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target zoraserver zoradsvc
	scripts/run-admin $(BUILD)

clean:
	rm -rf build build-asan build-tsan build-fuzz
